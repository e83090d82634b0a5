import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { FakeMeetingsServer } from './fake-server';
import { MeetingsView } from './meetings-view';
import { addDays, addMonths, dayKey, monthWeeks, parseDayKey, today } from './month-grid';

let server: FakeMeetingsServer;

beforeEach(() => {
  api.configure('http://127.0.0.1:1');
  server = new FakeMeetingsServer();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  const view = renderAt(
    '/meetings',
    <>
      <Route path="/meetings">
        <MeetingsView />
      </Route>
      <Route path="/meetings/:meetingId">opened</Route>
    </>,
  );
  await settle();
  return view;
}

const create = () => screen.getByRole('button', { name: 'Create' }) as HTMLButtonElement;
const type = (placeholder: string, value: string) =>
  fireEvent.input(screen.getByPlaceholderText(placeholder), { target: { value } });

describe('the list', () => {
  it('shows each meeting with the members it has, in the server order', async () => {
    server.meetingList([
      {
        id: 'm2',
        title: 'Budget hearing',
        meeting_type: 'public_hearing',
        body_name: 'City Council',
        status: 'live',
        is_public: true,
        scheduled_start: '2026-12-01T18:00:00',
      },
      {
        id: 'm1',
        title: 'Odd one',
        meeting_type: 'regular',
        status: 'postponed',
        is_public: false,
        scheduled_start: '2026-12-03',
      },
      { id: 'm3', title: 'No date', meeting_type: 'workshop', body_name: '', status: 'draft', is_public: false },
    ]);
    await show();
    const rows = screen.getAllByTestId('meeting-row');
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining('Budget hearing'),
      expect.stringContaining('Odd one'),
      expect.stringContaining('No date'),
    ]);
    expect(rows[0].textContent).toContain('City Council');
    expect(rows[0].textContent).toContain('Public_hearing');
    expect(rows[0].textContent).toContain('2026-12-01');
    expect(rows[0].textContent).not.toContain('18:00');
    expect(within(rows[0]).getByTestId('status-pill').className).toContain('bg-red-500/20');
    // An unknown status keeps its raw text in draft colours; a date without "T" is shown whole.
    expect(within(rows[1]).getByTestId('status-pill').textContent).toBe('postponed');
    expect(within(rows[1]).getByTestId('status-pill').className).toContain('bg-surface-600 text-surface-300');
    expect(rows[1].textContent).toContain('2026-12-03');
    expect(rows[2].textContent).toBe('No dateWorkshopdraft');
    expect(within(rows[0]).getByLabelText('Public')).toBeTruthy();
    expect(within(rows[1]).getByLabelText('Not public')).toBeTruthy();
  });

  it('shows the empty line when the list is empty or cannot be loaded', async () => {
    server.refuse('GET', '/api/meetings');
    await show();
    expect(screen.getByText('No meetings yet. Create one to get started.')).toBeTruthy();
  });

  it('opens a meeting from its row', async () => {
    server.meetingList([{ id: 'm 1', title: 'A', meeting_type: 'regular', status: 'draft', is_public: false }]);
    const { memory } = await show();
    fireEvent.click(screen.getByTestId('meeting-row'));
    expect(memory.history?.at(-1)).toBe('/meetings/m 1');
  });
});

describe('paging', () => {
  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `m${i}`,
      title: `Meeting ${i}`,
      meeting_type: 'regular',
      status: 'draft',
      is_public: false,
    }));

  it('draws only the rows near the view, and asks for the next page as the end comes near', async () => {
    server.meetingList(many(250));
    await show();
    expect(server.sent('GET').map((r) => r.path)).toEqual(['/api/meetings?limit=200']);
    const drawn = screen.getAllByTestId('meeting-row').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(100);

    // A window tall enough to show the whole first page brings its end into view.
    const height = vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(30_000);
    window.dispatchEvent(new Event('resize'));
    await vi.waitFor(() => expect(screen.getAllByTestId('meeting-row')).toHaveLength(250), { timeout: 5000 });
    height.mockRestore();
    expect(server.sent('GET').map((r) => r.path)).toEqual([
      '/api/meetings?limit=200',
      '/api/meetings?limit=200&offset=200',
    ]);
    const rows = screen.getAllByTestId('meeting-row');
    expect(new Set(rows.map((r) => r.textContent)).size).toBe(250);
  });
});

describe('the new-meeting form', () => {
  beforeEach(() => {
    server.meetingList([]);
    server.on('POST', '/api/meetings', {
      id: 'new1',
      title: 'x',
      meeting_type: 'regular',
      status: 'draft',
      is_public: false,
    });
  });

  it('toggles with its title field focused, and keeps its entries across Cancel', async () => {
    await show();
    const toggle = screen.getByRole('button', { name: 'New Meeting' });
    fireEvent.click(toggle);
    await settle();
    expect(document.activeElement).toBe(screen.getByPlaceholderText('City Council Regular Meeting'));
    fireEvent.click(toggle);
    expect(screen.queryByPlaceholderText('City Council Regular Meeting')).toBeNull();
    fireEvent.click(toggle);
    type('City Council Regular Meeting', 'Kept');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(toggle);
    expect((screen.getByPlaceholderText('City Council Regular Meeting') as HTMLInputElement).value).toBe('Kept');
  });

  it('refuses a blank title and sends a padded one as typed, without an empty body name', async () => {
    const { memory } = await show();
    fireEvent.click(screen.getByRole('button', { name: 'New Meeting' }));
    type('City Council Regular Meeting', '   ');
    expect(create().disabled).toBe(true);
    fireEvent.click(create());
    await settle();
    expect(server.sent('POST')).toHaveLength(0);

    type('City Council Regular Meeting', '  Budget  ');
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'hearing' } });
    fireEvent.click(create());
    await settle();
    expect(server.sent('POST')[0].body).toEqual({ title: '  Budget  ', meeting_type: 'hearing' });
    expect(memory.history?.at(-1)).toBe('/meetings/new1');
  });

  it('sends a body name when one is typed, and stays open with its entries when creation fails', async () => {
    server.refuse('POST', '/api/meetings');
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'New Meeting' }));
    type('City Council Regular Meeting', 'Budget');
    type('City Council', 'Parks Board');
    fireEvent.click(create());
    await settle();
    expect(server.sent('POST')[0].body).toEqual({ title: 'Budget', meeting_type: 'regular', body_name: 'Parks Board' });
    expect((screen.getByPlaceholderText('City Council Regular Meeting') as HTMLInputElement).value).toBe('Budget');
    expect(create().disabled).toBe(false);
  });
});

describe('calendar mode', () => {
  const now = today();
  const key = dayKey(now);

  it('asks for the month it shows, puts each meeting on its day, and steps months', async () => {
    const next = addMonths({ ...now, day: 15 }, 1);
    server.meetingList([
      {
        id: 'a',
        title: 'Today meeting',
        meeting_type: 'regular',
        status: 'published',
        is_public: true,
        scheduled_start: `${key}T19:00:00`,
      },
      {
        id: 'b',
        title: 'Next month',
        meeting_type: 'regular',
        status: 'draft',
        is_public: false,
        scheduled_start: dayKey(next),
      },
      { id: 'c', title: 'Unscheduled', meeting_type: 'regular', status: 'draft', is_public: false },
    ]);
    const { memory } = await show();
    fireEvent.click(screen.getByRole('button', { name: 'Calendar view' }));
    await settle();
    expect(server.sent('GET').map((r) => r.path)).toEqual(
      expect.arrayContaining([`/api/meetings?month=${key.slice(0, 7)}`, '/api/meetings?unscheduled=true']),
    );
    const todayCell = document.querySelector(`[data-day="${key}"]`) as HTMLElement;
    expect(todayCell.getAttribute('aria-current')).toBe('date');
    expect(within(todayCell).getByText('Today meeting').className).toContain('bg-emerald-500/20');
    expect(screen.queryByText('Next month')).toBeNull();
    expect(screen.getByText('Unscheduled')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    await settle();
    expect(server.sent('GET').at(-1)!.path).toBe(`/api/meetings?month=${dayKey(next).slice(0, 7)}`);
    const cell = document.querySelector(`[data-day="${dayKey(next)}"]`) as HTMLElement;
    fireEvent.click(within(cell).getByText('Next month'));
    expect(memory.history?.at(-1)).toBe('/meetings/b');
  });

  it('moves the focus with the keyboard and opens the day’s meeting with Enter', async () => {
    const tomorrow = addDays(now, 1);
    server.meetingList([
      {
        id: 't',
        title: 'Tomorrow',
        meeting_type: 'regular',
        status: 'draft',
        is_public: false,
        scheduled_start: dayKey(tomorrow),
      },
    ]);
    const { memory } = await show();
    fireEvent.click(screen.getByRole('button', { name: 'Calendar view' }));
    await settle();
    const start = document.querySelector(`[data-day="${key}"]`) as HTMLElement;
    expect(start.tabIndex).toBe(0);
    fireEvent.keyDown(start, { key: 'ArrowRight' });
    await settle();
    const moved = document.querySelector(`[data-day="${dayKey(tomorrow)}"]`) as HTMLElement;
    expect(document.activeElement).toBe(moved);
    expect(start.tabIndex).toBe(-1);
    fireEvent.keyDown(moved, { key: 'Enter' });
    expect(memory.history?.at(-1)).toBe('/meetings/t');
  });
});

describe('month arithmetic', () => {
  it.each([
    [{ year: 2026, month: 11, day: 31 }, 1, '2027-01-01'],
    [{ year: 2024, month: 1, day: 28 }, 1, '2024-02-29'],
    [{ year: 2026, month: 0, day: 1 }, -1, '2025-12-31'],
  ])('%j plus %i day is %s', (d, n, expected) => {
    expect(dayKey(addDays(d, n))).toBe(expected);
  });

  it('keeps a month step inside the shorter month', () => {
    expect(dayKey(addMonths({ year: 2026, month: 0, day: 31 }, 1))).toBe('2026-02-28');
    expect(dayKey(addMonths({ year: 2026, month: 11, day: 5 }, 1))).toBe('2027-01-05');
  });

  it('covers a month with whole weeks, Sunday first', () => {
    // 1 February 2026 is a Sunday: four full weeks and nothing around them.
    expect(monthWeeks(2026, 1).flat().filter(Boolean)).toHaveLength(28);
    expect(monthWeeks(2026, 1)).toHaveLength(4);
    const march = monthWeeks(2026, 2);
    expect(march[0].slice(0, 1)).toEqual([{ year: 2026, month: 2, day: 1 }]);
  });

  it.each(['2026-02-30', 'tomorrow', '2026-13-01', ''])('reads %j as no day', (text) => {
    expect(parseDayKey(text)).toBeUndefined();
  });
});
