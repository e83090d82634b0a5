import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';
import { appStore, initialFields } from '../../store/app-store';
import { Route, renderAt, settle } from '../../test-support/render';
import { SearchView, countLine } from './search-view';

let requests: string[];
let answers: Record<string, unknown>;
let refuse: Set<string>;

const hit = (n: number, fields: Record<string, unknown> = {}) => ({
  document_id: `doc${n}`,
  document_name: `Council ${n}`,
  segment_index: n,
  text: `hit number ${n}`,
  speaker: 'SPEAKER_00',
  start: 3725,
  end: 3730.5,
  ...fields,
});

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://127.0.0.1:1');
  requests = [];
  refuse = new Set();
  answers = { '/api/search/speakers': { speakers: ['Ada', 'SPEAKER_01'] } };
  vi.spyOn(api, 'request').mockImplementation(async (path) => {
    requests.push(path);
    const base = path.split('?')[0];
    if (refuse.has(base)) throw new ApiError('index is busy', 503);
    if (base === '/api/search') return answers[path] ?? { results: [], total: 0 };
    return answers[base];
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  const view = renderAt(
    '/search',
    <>
      <Route path="/search">
        <SearchView />
      </Route>
      <Route path="/editorial/:docId">workspace</Route>
    </>,
  );
  await settle();
  return view;
}

const field = () => screen.getByPlaceholderText('Search across all transcripts...') as HTMLInputElement;
async function searchFor(text: string) {
  fireEvent.input(field(), { target: { value: text } });
  fireEvent.keyDown(field(), { key: 'Enter' });
  await settle();
}
const searches = () => requests.filter((p) => p.startsWith('/api/search?'));
const openFilters = () => fireEvent.click(screen.getByRole('button', { name: 'Filters' }));

describe('parameters', () => {
  it('sends nothing for blanks, and a padded query with its blanks, form-encoded, with only q and limit', async () => {
    await show();
    await searchFor('   ');
    expect(requests).toEqual([]);
    expect((screen.getByRole('button', { name: 'Search' }) as HTMLButtonElement).disabled).toBe(true);
    await searchFor('  budget & parks ');
    expect(searches()).toEqual(['/api/search?q=++budget+%26+parks+&limit=50']);
    expect(appStore.getState().searchQuery).toBe('  budget & parks ');
  });

  it('sends the filters in their order, each only when set', async () => {
    await show();
    await searchFor('budget');
    openFilters();
    await settle();
    expect(document.activeElement).toBe(screen.getByLabelText('Speaker'));
    fireEvent.change(screen.getByLabelText('Speaker'), { target: { value: 'Ada' } });
    fireEvent.input(screen.getByLabelText('From Date'), { target: { value: '2026-01-31' } });
    await searchFor('budget');
    fireEvent.input(screen.getByLabelText('To Date'), { target: { value: '2026-12-31' } });
    fireEvent.input(screen.getByLabelText('Category'), { target: { value: 'council meetings' } });
    await searchFor('budget');
    expect(searches()).toEqual([
      '/api/search?q=budget&limit=50',
      '/api/search?q=budget&speaker=Ada&date_from=2026-01-31&limit=50',
      '/api/search?q=budget&speaker=Ada&date_from=2026-01-31&date_to=2026-12-31&category=council+meetings&limit=50',
    ]);
  });

  it('clears the four filters without searching again, keeping the hits', async () => {
    answers['/api/search?q=budget&limit=50'] = { results: [hit(1)], total: 1 };
    await show();
    await searchFor('budget');
    openFilters();
    expect(screen.queryByText('Clear filters')).toBeNull();
    fireEvent.input(screen.getByLabelText('Category'), { target: { value: 'x' } });
    fireEvent.click(screen.getByText('Clear filters'));
    expect((screen.getByLabelText('Category') as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('Clear filters')).toBeNull();
    expect(searches()).toHaveLength(1);
    expect(screen.getAllByTestId('search-hit')).toHaveLength(1);
  });
});

describe('hits and counts', () => {
  it.each([
    [1, '1 result found'],
    [0, '0 results found'],
    [137, '137 results found'],
  ])('a total of %i reads %j', (n, text) => {
    expect(countLine(n)).toBe(text);
  });

  it('shows the hits with their times, and the server total over the cards it sent', async () => {
    answers['/api/search?q=budget&limit=50'] = {
      results: [hit(1, { document_category: 'council' }), hit(2), { text: 'no document' }],
      total: 137,
    };
    await show();
    await searchFor('budget');
    expect(screen.getByText('137 results found')).toBeTruthy();
    const cards = screen.getAllByTestId('search-hit');
    expect(cards).toHaveLength(2);
    expect(cards[0].textContent).toBe('Council 1councilhit number 1SPEAKER_001:02:05 - 1:02:10');
    expect(cards[1].textContent).not.toContain('council');
  });

  it('says that hits may be missing while the server indexes, and no more once it is done', async () => {
    answers['/api/search?q=budget&limit=50'] = { results: [hit(1)], total: 1, indexing: true };
    await show();
    await searchFor('budget');
    expect(screen.getByRole('status').textContent).toContain('still indexing');
    answers['/api/search?q=budget&limit=50'] = { results: [hit(1)], total: 1, indexing: false };
    await searchFor('budget');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('names the query when nothing matched, and shows no count line', async () => {
    await show();
    expect(screen.getByText('Enter a search query to find text across all transcripts')).toBeTruthy();
    await searchFor('zebra');
    expect(screen.getByText('No results found for "zebra"')).toBeTruthy();
    expect(screen.queryByText(/results? found$/)).toBeNull();
  });

  it('opens the hit’s document, and shows the same query and hits on coming back', async () => {
    answers['/api/search?q=budget&limit=50'] = { results: [hit(7)], total: 1 };
    const { memory, unmount } = await show();
    await searchFor('budget');
    fireEvent.click(screen.getByTestId('search-hit'));
    expect(memory.history?.at(-1)).toBe('/editorial/doc7');
    unmount();
    await show();
    expect(field().value).toBe('budget');
    expect(screen.getAllByTestId('search-hit')).toHaveLength(1);
    expect(screen.getByText('1 result found')).toBeTruthy();
  });
});

describe('speakers and failures', () => {
  it('asks for the speakers after the first successful search only, while the list is empty', async () => {
    await show();
    await searchFor('a');
    await searchFor('b');
    expect(requests.filter((p) => p === '/api/search/speakers')).toHaveLength(1);
    openFilters();
    const options = [...(screen.getByLabelText('Speaker') as HTMLSelectElement).options].map((o) => o.textContent);
    expect(options).toEqual(['All speakers', 'Ada', 'SPEAKER_01']);
  });

  it('keeps the old hits and shows the message when a search fails', async () => {
    answers['/api/search?q=budget&limit=50'] = { results: [hit(1)], total: 1 };
    await show();
    await searchFor('budget');
    refuse.add('/api/search');
    await searchFor('parks');
    expect(screen.getByRole('alert').textContent).toBe('index is busy');
    expect(screen.getAllByTestId('search-hit')).toHaveLength(1);
    expect(appStore.getState().searchQuery).toBe('parks');
  });

  it('shows the new hits with a speaker failure, and asks again next time', async () => {
    answers['/api/search?q=budget&limit=50'] = { results: [hit(1)], total: 1 };
    refuse.add('/api/search/speakers');
    await show();
    await searchFor('budget');
    expect(screen.getAllByTestId('search-hit')).toHaveLength(1);
    expect(screen.getByRole('alert').textContent).toBe('index is busy');
    refuse.delete('/api/search/speakers');
    await searchFor('budget');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(requests.filter((p) => p === '/api/search/speakers')).toHaveLength(2);
  });
});
