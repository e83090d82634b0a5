import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { appStore, createAppStore, initialFields, STORAGE_KEY } from '../../store/app-store';
import { Route, renderAt, settle } from '../../test-support/render';
import { DOCUMENT_REFRESH_MS, EditorialView } from './document-list-view';
import { advance, editorialDocument, fakeServer } from './test-support';
import type { EditorialDocument } from './types';

const LIST = 'GET /api/editorial/documents';
let server: ReturnType<typeof fakeServer>;

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://127.0.0.1:1');
  localStorage.clear();
  server = fakeServer({ [LIST]: [] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(path = '/editorial') {
  return renderAt(
    path,
    <>
      <Route path="/editorial">
        <EditorialView />
      </Route>
      <Route path="/editorial/:docId">workspace</Route>
    </>,
  );
}

async function showing(documents: EditorialDocument[]) {
  server.routes[LIST] = documents;
  const view = show();
  await settle();
  return view;
}

const cards = () => screen.queryAllByTestId('document-card');
const card = (name: string) => cards().find((c) => within(c).getByTestId('document-name').textContent === name)!;
const headings = () => screen.queryAllByRole('heading', { level: 2 }).map((h) => h.textContent);

describe('review progress of a card', () => {
  it.each([
    [0, 0, '0%', '0/0 segments'],
    [1, 3, '33%', '1/3 segments'],
    [2, 3, '67%', '2/3 segments'],
    [1, 8, '13%', '1/8 segments'],
    [12, 12, '100%', '12/12 segments'],
  ])('%i of %i reviewed fills the bar to %s and reads %s', async (reviewed, total, width, count) => {
    await showing([editorialDocument('d1', { name: 'Council', reviewed_segments: reviewed, total_segments: total })]);
    const c = card('Council');
    expect(within(c).getByTestId('progress-fill').style.width).toBe(width);
    expect(within(c).getByTestId('document-count').textContent).toBe(count);
  });
});

describe('grouping', () => {
  it('puts every status but "complete" in progress, keeping the server order in each group', async () => {
    await showing([
      editorialDocument('a', { name: 'A', status: 'complete', total_segments: 4 }),
      editorialDocument('b', { name: 'B', status: 'ingesting' }),
      editorialDocument('c', { name: 'C', status: 'merging' }),
      editorialDocument('d', { name: 'D', status: 'complete', total_segments: 2 }),
      editorialDocument('e', { name: 'E', status: 'review' }),
      editorialDocument('f', { name: 'F', status: 'archived' }),
    ]);
    expect(headings()).toEqual(['In Progress', 'Completed']);
    const [inProgress, completed] = screen.getAllByRole('heading', { level: 2 }).map((h) => h.parentElement!);
    const names = (section: HTMLElement) =>
      within(section)
        .getAllByTestId('document-name')
        .map((n) => n.textContent);
    expect(names(inProgress)).toEqual(['B', 'C', 'E', 'F']);
    expect(names(completed)).toEqual(['A', 'D']);
    expect(within(card('A')).getByTestId('document-count').textContent).toBe('4 segments');
  });

  it.each([
    ['ingesting', 'Ingesting', 'text-yellow-400'],
    ['review', 'In Review', 'text-blue-400'],
    ['merging', 'Merging', 'text-purple-400'],
    ['archived', 'archived', 'text-surface-400'],
  ])('status %s reads %s in %s', async (status, label, color) => {
    await showing([editorialDocument('d1', { name: 'Doc', status })]);
    const shown = within(card('Doc')).getByTestId('document-status');
    expect(shown.textContent).toBe(label);
    expect(shown.className).toContain(color);
  });

  it('the merging loader stands still', async () => {
    await showing([editorialDocument('d1', { name: 'Doc', status: 'merging' })]);
    expect(
      within(card('Doc')).getByTestId('document-status').querySelector('svg')!.getAttribute('class'),
    ).not.toContain('animate-spin');
  });

  it('shows "Completed" and the time only when completed_at is present', async () => {
    const tenMinutesAgo = new Date(Date.now() - 10 * 60_000).toISOString();
    await showing([
      editorialDocument('a', { name: 'With', status: 'complete', completed_at: tenMinutesAgo }),
      editorialDocument('b', { name: 'Without', status: 'complete', completed_at: null as unknown as string }),
    ]);
    expect(headings()).toEqual(['Completed']);
    expect(card('With').textContent).toContain('Completed 10m ago');
    expect(card('Without').textContent).not.toContain('Completed');
  });

  it('an in-progress card tells when it was updated', async () => {
    await showing([
      editorialDocument('a', { name: 'A', updated_at: new Date(Date.now() - 3 * 3600_000).toISOString() }),
    ]);
    expect(card('A').textContent).toContain('Updated 3h ago');
  });

  it('shows the empty state and neither heading without documents', async () => {
    await showing([]);
    expect(headings()).toEqual([]);
    expect(screen.getByText('No documents yet')).toBeTruthy();
    expect(
      screen.getByText('Enable editorial mode in watch folder settings, then drop video segments into subfolders.'),
    ).toBeTruthy();
  });

  it('shows a document name as text, never as markup', async () => {
    await showing([editorialDocument('a', { name: '<img src=x onerror=alert(1)>' })]);
    expect(card('<img src=x onerror=alert(1)>').querySelector('img')).toBeNull();
  });

  it("a card opens the document's workspace", async () => {
    const { memory } = await showing([editorialDocument('doc 7', { name: 'Seven', status: 'complete' })]);
    fireEvent.click(card('Seven'));
    expect(memory.history.at(-1)).toBe('/editorial/doc 7');
  });
});

describe('refreshing', () => {
  it('asks at once and every 10 s, moves a document when it completes, and stops when the view closes', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    server.routes[LIST] = [editorialDocument('a', { name: 'A', status: 'merging' })];
    const view = show();
    await settle();
    expect(headings()).toEqual(['In Progress']);
    expect(server.sent).toEqual([{ method: 'GET', path: '/api/editorial/documents' }]);

    server.routes[LIST] = [editorialDocument('a', { name: 'A', status: 'complete' })];
    await advance(DOCUMENT_REFRESH_MS - 1);
    expect(server.sent).toHaveLength(1);
    await advance(1);
    await settle();
    expect(server.sent).toHaveLength(2);
    expect(headings()).toEqual(['Completed']);

    view.unmount();
    await advance(3 * DOCUMENT_REFRESH_MS);
    expect(server.sent).toHaveLength(2);
  });

  it('keeps the list of the previous visit when a refresh fails, without a message', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    appStore.setState({ documents: [editorialDocument('a', { name: 'Kept' })] });
    server.routes[LIST] = () => {
      throw new Error('offline');
    };
    show();
    await settle();
    expect(card('Kept')).toBeTruthy();
    expect(warned).toHaveBeenCalledWith('Failed to refresh documents:', expect.any(Error));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('editor name', () => {
  it('is stored exactly as typed, spaces included, and is there after a restart', async () => {
    await showing([]);
    const field = screen.getByLabelText('Your Name') as HTMLInputElement;
    expect(field.placeholder).toBe('Enter your name to claim segments...');
    expect(field.value).toBe('');
    fireEvent.input(field, { target: { value: '  Ana María ' } });
    expect(appStore.getState().editorName).toBe('  Ana María ');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).state.editorName).toBe('  Ana María ');

    const restarted = createAppStore();
    expect(restarted.getState().editorName).toBe('  Ana María ');
  });

  it('shows the stored name', async () => {
    appStore.setState({ editorName: 'Grace' });
    await showing([]);
    expect((screen.getByLabelText('Your Name') as HTMLInputElement).value).toBe('Grace');
  });
});
