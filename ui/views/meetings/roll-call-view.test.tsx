import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { FakeMeetingsServer } from './fake-server';
import { RollCallView, SAVED_NOTICE_MS, quorumOf } from './roll-call-view';

let server: FakeMeetingsServer;
let attendees: Record<string, unknown>[];

beforeEach(() => {
  api.configure('http://127.0.0.1:1');
  attendees = [];
  server = new FakeMeetingsServer().on('GET', '/api/meetings/m1/attendees', () => attendees);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function show() {
  renderAt(
    '/meetings/m1/roll-call',
    <Route path="/meetings/:meetingId/roll-call">
      <RollCallView />
    </Route>,
  );
  await settle();
}

const row = (name: string) => screen.getAllByTestId('roll-call-row').find((r) => r.textContent?.includes(name))!;
const mark = (name: string, value: string) => fireEvent.click(within(row(name)).getByRole('button', { name: value }));
const chosen = (name: string) =>
  within(row(name))
    .getAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') === 'true')
    .map((b) => b.textContent);

describe('quorum', () => {
  const marks = (...values: string[]) => Object.fromEntries(values.map((v, i) => [`a${i}`, v]));
  it.each([
    [marks(), 0, 0, false],
    [marks('present', 'present', 'absent', 'unknown'), 4, 2, false],
    [marks('present', 'present', 'present', 'absent'), 4, 3, true],
    [marks('late', 'remote', 'excused'), 3, 2, true],
    [marks('excused', 'absent', 'unknown'), 3, 0, false],
    [marks('present'), 1, 1, true],
  ])('%j of %i listed: %i present, quorum %j', (m, listed, present, quorum) => {
    expect(quorumOf(m, listed)).toEqual({ present, quorum });
  });
});

describe('the roll call', () => {
  it('starts from the stored attendance, follows marks at once and saves everyone', async () => {
    attendees = [
      { id: 'a1', name: 'Ada', role: 'chair', attendance: 'present', title: 'Mayor' },
      { id: 'a2', name: 'Bob', role: 'vice_chair', attendance: '' },
      { id: 'a3', name: 'Cy', role: 'guest' },
      { id: 'a4', name: 'Di', role: 'clerk', attendance: 'late' },
    ];
    server.on('POST', '/api/meetings/m1/roll-call', undefined);
    await show();
    expect(screen.getByTestId('present-count').textContent).toBe('2 of 4 present');
    expect(screen.getByTestId('quorum').textContent).toBe('Quorum: No');
    expect(chosen('Ada')).toEqual(['Present']);
    expect(chosen('Bob')).toEqual([]);
    expect(row('Ada').textContent).toContain('(Mayor)');
    expect(row('Bob').textContent).toContain('Vice Chair');

    mark('Cy', 'Remote');
    expect(screen.getByTestId('present-count').textContent).toBe('3 of 4 present');
    expect(screen.getByTestId('quorum').textContent).toBe('Quorum: Yes');
    expect(screen.getByTestId('quorum').className).toContain('bg-emerald-500/20');
    expect(server.sent('POST')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Save Roll Call' }));
    await settle();
    expect(server.sent('POST', '/api/meetings/m1/roll-call')[0].body).toEqual({
      attendees: [
        { attendee_id: 'a1', attendance: 'present' },
        { attendee_id: 'a2', attendance: 'unknown' },
        { attendee_id: 'a3', attendance: 'remote' },
        { attendee_id: 'a4', attendance: 'late' },
      ],
    });
  });

  it('saves an empty roll call for a meeting without attendees', async () => {
    await show();
    expect(screen.getByTestId('present-count').textContent).toBe('0 of 0 present');
    expect(screen.getByTestId('quorum').textContent).toBe('Quorum: No');
    fireEvent.click(screen.getByRole('button', { name: 'Save Roll Call' }));
    await settle();
    expect(server.sent('POST')[0].body).toEqual({ attendees: [] });
  });

  it('shows "Saved" for two seconds after a save, and nothing after a refused one', async () => {
    attendees = [{ id: 'a1', name: 'Ada', role: 'member' }];
    vi.useFakeTimers();
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Save Roll Call' }));
    await settle();
    expect(screen.getByText('Saved')).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(SAVED_NOTICE_MS - 1));
    expect(screen.getByText('Saved')).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('Saved')).toBeNull();

    server.refuse('POST', '/api/meetings/m1/roll-call');
    mark('Ada', 'Absent');
    fireEvent.click(screen.getByRole('button', { name: 'Save Roll Call' }));
    await settle();
    expect(screen.queryByText('Saved')).toBeNull();
    expect(chosen('Ada')).toEqual(['Absent']);
    expect((screen.getByRole('button', { name: 'Save Roll Call' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
