import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { ArchiveView } from './archive-view';

let requests: string[];
let answers: Map<string, unknown>;
let held: Map<string, () => void>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 11, 21, 12));
  api.configure('http://127.0.0.1:1');
  requests = [];
  held = new Map();
  answers = new Map<string, unknown>([['/api/archive/bodies', { bodies: ['City Council', 'Parks Board'] }]]);
  vi.spyOn(api, 'request').mockImplementation(async (path) => {
    requests.push(path);
    if (held.has(path)) await new Promise<void>((resolve) => held.set(path, resolve));
    if (path.startsWith('/api/archive/meetings')) return answers.get(path) ?? { meetings: [], total: 0 };
    if (path.startsWith('/api/archive/search')) return answers.get(path) ?? { results: [] };
    return answers.get(path);
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function show() {
  const view = renderAt(
    '/archive',
    <>
      <Route path="/archive">
        <ArchiveView />
      </Route>
      <Route path="/archive/:meetingId">viewer</Route>
    </>,
  );
  await settle();
  return view;
}

const month = () => screen.getByTestId('archive-month').textContent;
const listings = () => requests.filter((p) => p.startsWith('/api/archive/meetings'));
const searchFor = async (text: string) => {
  fireEvent.input(screen.getByPlaceholderText('Search archive...'), { target: { value: text } });
  fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  await settle();
};

const meeting = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  title: `Meeting ${id}`,
  meeting_type: 'regular',
  ...fields,
});

describe('browsing', () => {
  it('opens on the local month and steps across years, loading each month and the bodies again', async () => {
    await show();
    expect(month()).toBe('Dec 2026');
    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    await settle();
    expect(month()).toBe('Jan 2027');
    fireEvent.click(screen.getByRole('button', { name: 'Previous month' }));
    fireEvent.click(screen.getByRole('button', { name: 'Previous month' }));
    await settle();
    expect(month()).toBe('Nov 2026');
    expect(listings()).toEqual([
      '/api/archive/meetings?year=2026&month=12',
      '/api/archive/meetings?year=2027&month=1',
      '/api/archive/meetings?year=2026&month=12',
      '/api/archive/meetings?year=2026&month=11',
    ]);
    expect(requests.filter((p) => p === '/api/archive/bodies')).toHaveLength(4);
  });

  it('narrows by body, and All bodies sends none', async () => {
    await show();
    fireEvent.change(screen.getByLabelText('Body'), { target: { value: 'Parks Board' } });
    await settle();
    fireEvent.change(screen.getByLabelText('Body'), { target: { value: '' } });
    await settle();
    expect(listings()).toEqual([
      '/api/archive/meetings?year=2026&month=12',
      '/api/archive/meetings?body_name=Parks+Board&year=2026&month=12',
      '/api/archive/meetings?year=2026&month=12',
    ]);
  });

  it('shows cards with the members they have, and opens one', async () => {
    answers.set('/api/archive/meetings?year=2026&month=12', {
      meetings: [
        meeting('m1', { body_name: 'City Council', meeting_type: 'special', scheduled_start: '2026-12-02T18:00:00' }),
        meeting('m2'),
      ],
      total: 2,
    });
    const { memory } = await show();
    const cards = screen.getAllByTestId('archive-card');
    expect(cards[0].textContent).toBe('Meeting m1City CouncilSpecial2026-12-02');
    expect(cards[1].textContent).toBe('Meeting m2Regular');
    fireEvent.click(cards[1]);
    expect(memory.history?.at(-1)).toBe('/archive/m2');
  });

  it('shows only the list of the month on display when answers arrive late', async () => {
    const late = '/api/archive/meetings?year=2026&month=12';
    answers.set(late, { meetings: [meeting('old')], total: 1 });
    held.set(late, () => {});
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    await settle();
    held.get(late)!();
    await settle();
    expect(month()).toBe('Jan 2027');
    expect(screen.queryByText('Meeting old')).toBeNull();
    expect(screen.getByText('No published meetings for this period.')).toBeTruthy();
  });

  it('offers no body choice anywhere when the server lists no bodies', async () => {
    answers.set('/api/archive/bodies', { bodies: [] });
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Search filters' }));
    await settle();
    expect(screen.queryByLabelText('Body')).toBeNull();
    expect(screen.queryByLabelText('Search body')).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText('From date'));
  });
});

describe('searching', () => {
  it('makes no request for a blank query and returns to browsing', async () => {
    await show();
    await searchFor('budget');
    expect(screen.getByText('0 results')).toBeTruthy();
    expect(screen.getByText('Clear search')).toBeTruthy();
    await searchFor('   ');
    expect(requests.filter((p) => p.startsWith('/api/archive/search'))).toHaveLength(1);
    expect(screen.getByTestId('archive-month')).toBeTruthy();
  });

  it('sends the query as typed with its own filters, shows hits and opens the viewer', async () => {
    answers.set('/api/archive/search?q=the+budget&date_from=2026-01-01&body_name=City+Council', {
      results: [
        { document_id: 'm7', document_name: 'Council, 2 Dec', text: 'the budget passes', speaker: 'Ada', start: 3725 },
      ],
    });
    const { memory } = await show();
    fireEvent.click(screen.getByRole('button', { name: 'Search filters' }));
    await settle();
    expect(document.activeElement).toBe(screen.getByLabelText('Search body'));
    fireEvent.change(screen.getByLabelText('Search body'), { target: { value: 'City Council' } });
    fireEvent.input(screen.getByLabelText('From date'), { target: { value: '2026-01-01' } });
    await searchFor('the budget');
    expect(screen.getByText('1 result')).toBeTruthy();
    const hit = screen.getByTestId('archive-hit');
    expect(hit.textContent).toBe('Council, 2 Decthe budget passesAda | 62:05');
    expect(screen.queryByTestId('archive-month')).toBeNull();
    fireEvent.click(hit);
    expect(memory.history?.at(-1)).toBe('/archive/m7');
  });

  it('clears back to the month', async () => {
    await show();
    await searchFor('x');
    fireEvent.click(screen.getByText('Clear search'));
    expect(screen.getByTestId('archive-month')).toBeTruthy();
  });
});
