import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { FakeMeetingsServer } from './fake-server';
import { VotingView } from './voting-view';

const M = '/api/meetings/m1';
let server: FakeMeetingsServer;
let motions: Record<string, unknown>[];
let votes: Record<string, Record<string, unknown>[]>;

beforeEach(() => {
  api.configure('http://127.0.0.1:1');
  motions = [
    { id: 'mo1', motion_text: 'Approve the budget', status: 'pending', moved_by: 'Ada' },
    { id: 'mo2', motion_text: 'Adjourn', status: 'passed' },
  ];
  votes = { mo1: [], mo2: [] };
  server = new FakeMeetingsServer()
    .on('GET', `${M}/attendees`, [
      { id: 'a1', name: 'Ada', role: 'chair', attendance: 'present' },
      { id: 'a2', name: 'Bob', role: 'member', attendance: 'late' },
      { id: 'a3', name: 'Cy', role: 'guest', attendance: 'remote' },
      { id: 'a4', name: 'Di', role: 'member', attendance: 'excused' },
      { id: 'a5', name: 'Ed', role: 'member', attendance: 'absent' },
      { id: 'a6', name: 'Flo', role: 'member', attendance: 'unknown' },
      { id: 'a7', name: 'Gus', role: 'member' },
    ])
    .on('GET', `${M}/motions`, () => motions)
    .on('GET', `${M}/agenda`, [{ id: 'i1', title: 'Budget item', item_type: 'action', sort_order: 0 }])
    .on('GET', `${M}/motions/mo1/votes`, () => votes.mo1)
    .on('GET', `${M}/motions/mo2/votes`, () => votes.mo2);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  renderAt(
    '/meetings/m1/voting',
    <Route path="/meetings/:meetingId/voting">
      <VotingView />
    </Route>,
  );
  await settle();
}

const voters = () => screen.queryAllByTestId('voter-row').map((r) => r.firstElementChild!.textContent);
const voterRow = (name: string) => screen.getAllByTestId('voter-row').find((r) => r.textContent?.startsWith(name))!;
const vote = (name: string, value: string) =>
  fireEvent.click(within(voterRow(name)).getByRole('button', { name: value }));
const pressed = (name: string) =>
  within(voterRow(name))
    .queryAllByRole('button')
    .filter((b) => b.getAttribute('aria-pressed') === 'true')
    .map((b) => b.textContent);
const tallies = () => screen.getByTestId('tallies').textContent;
const selectMotion = async (text: string) => {
  fireEvent.click(screen.getAllByTestId('motion-entry').find((e) => e.textContent?.includes(text))!);
  await settle();
};
const recordButton = () => screen.getByRole('button', { name: 'Record Votes' });

describe('who may vote', () => {
  it('gives a row only to those stored as present, late or remote', async () => {
    await show();
    expect(screen.getByText('Select or create a motion to record votes')).toBeTruthy();
    await selectMotion('Approve the budget');
    expect(voters()).toEqual(['Ada', 'Bob', 'Cy']);
  });

  it('shows the tallies and the button but no rows before any roll call', async () => {
    server.on('GET', `${M}/attendees`, [{ id: 'a1', name: 'Ada', role: 'member' }]);
    await show();
    await selectMotion('Adjourn');
    expect(voters()).toEqual([]);
    expect(tallies()).toBe('Yea: 0Nay: 0Abstain: 0');
    expect(recordButton()).toBeTruthy();
  });

  it('shows motions with their status, worded as the minutes word it, and mover', async () => {
    motions[0].status = 'no_quorum';
    await show();
    const entries = screen.getAllByTestId('motion-entry');
    expect(entries[0].textContent).toContain('No quorum · by Ada');
    expect(entries[1].textContent).toContain('Passed');
    expect(entries[1].textContent).not.toContain('by');
  });
});

describe('votes', () => {
  it('loads held votes, counts all but recused, and sends the held ones of non-voters again', async () => {
    votes.mo1 = [
      { attendee_id: 'a1', vote: 'yea' },
      { attendee_id: 'a2', vote: 'recused' },
      { attendee_id: 'a3', vote: 'absent' },
      { attendee_id: 'a4', vote: 'nay' },
    ];
    server.on('POST', `${M}/motions/mo1/votes/bulk`, {});
    await show();
    await selectMotion('Approve the budget');
    expect(pressed('Ada')).toEqual(['Yea']);
    expect(pressed('Bob')).toEqual(['Recused']);
    expect(pressed('Cy')).toEqual([]);
    // Di (excused) has no row, yet her held nay counts and goes back with the next recording.
    expect(tallies()).toBe('Yea: 1Nay: 1Abstain: 0');
    vote('Cy', 'Abstain');
    expect(tallies()).toBe('Yea: 1Nay: 1Abstain: 1');
    fireEvent.click(recordButton());
    await settle();
    expect(server.sent('POST')[0].body).toEqual([
      { attendee_id: 'a1', vote: 'yea' },
      { attendee_id: 'a2', vote: 'recused' },
      { attendee_id: 'a3', vote: 'abstain' },
      { attendee_id: 'a4', vote: 'nay' },
    ]);
    // The list is fetched again so the server's outcome shows; the selection stays.
    expect(server.sent('GET', `${M}/motions`)).toHaveLength(2);
    expect(screen.getByText('Votes')).toBeTruthy();
  });

  it('records an empty array when nothing is chosen, and still fetches the motions', async () => {
    server.on('POST', `${M}/motions/mo2/votes/bulk`, (body) => {
      motions[1].status = 'failed';
      return body;
    });
    await show();
    await selectMotion('Adjourn');
    fireEvent.click(recordButton());
    await settle();
    expect(server.sent('POST')[0].body).toEqual([]);
    expect(screen.getAllByTestId('motion-entry')[1].textContent).toContain('Failed');
  });

  it('keeps the choices and the list when recording fails', async () => {
    server.refuse('POST', `${M}/motions/mo1/votes/bulk`);
    await show();
    await selectMotion('Approve the budget');
    vote('Ada', 'Nay');
    fireEvent.click(recordButton());
    await settle();
    expect(pressed('Ada')).toEqual(['Nay']);
    expect(server.sent('GET', `${M}/motions`)).toHaveLength(1);
    expect((recordButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('never records votes loaded late for an earlier selection under the current one', async () => {
    votes.mo1 = [
      { attendee_id: 'a1', vote: 'yea' },
      { attendee_id: 'a2', vote: 'yea' },
    ];
    votes.mo2 = [{ attendee_id: 'a3', vote: 'nay' }];
    server.hold('GET', `${M}/motions/mo1/votes`);
    server.on('POST', `${M}/motions/mo2/votes/bulk`, {});
    await show();
    await selectMotion('Approve the budget');
    // While the first motion's votes are on their way, nothing can be chosen or recorded for it.
    expect(within(voterRow('Ada')).getByRole('button', { name: 'Yea' }).closest('fieldset')!.disabled).toBe(true);
    await selectMotion('Adjourn');
    server.release('GET', `${M}/motions/mo1/votes`);
    await settle();
    expect(pressed('Ada')).toEqual([]);
    expect(pressed('Cy')).toEqual(['Nay']);
    fireEvent.click(recordButton());
    await settle();
    expect(server.sent('POST')).toEqual([
      { path: `${M}/motions/mo2/votes/bulk`, method: 'POST', body: [{ attendee_id: 'a3', vote: 'nay' }] },
    ]);
  });
});

describe('creating a motion', () => {
  it('sends nothing for blank text and leaves out empty optional members', async () => {
    server.on('POST', `${M}/motions`, (body) => ({ id: 'mo3', status: 'pending', ...(body as object) }));
    await show();
    const create = screen.getByRole('button', { name: 'Create Motion' }) as HTMLButtonElement;
    fireEvent.input(screen.getByPlaceholderText('Motion text...'), { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.input(screen.getByPlaceholderText('Motion text...'), { target: { value: ' Move to approve ' } });
    fireEvent.input(screen.getByPlaceholderText('Seconded by'), { target: { value: 'Bob' } });
    fireEvent.change(screen.getByLabelText('Agenda item'), { target: { value: 'i1' } });
    fireEvent.click(create);
    await settle();
    expect(server.sent('POST', `${M}/motions`)[0].body).toEqual({
      motion_text: ' Move to approve ',
      agenda_item_id: 'i1',
      seconded_by: 'Bob',
    });
    // The new motion is appended and selected with every choice empty; the agenda choice stays.
    const entries = screen.getAllByTestId('motion-entry');
    expect(entries).toHaveLength(3);
    expect(entries[2].getAttribute('aria-pressed')).toBe('true');
    expect(tallies()).toBe('Yea: 0Nay: 0Abstain: 0');
    expect(voters().every((name) => pressed(name!).length === 0)).toBe(true);
    expect((screen.getByPlaceholderText('Motion text...') as HTMLTextAreaElement).value).toBe('');
    expect((screen.getByLabelText('Agenda item') as HTMLSelectElement).value).toBe('i1');
    expect(server.sent('GET', `${M}/motions/mo3/votes`)).toHaveLength(0);
  });

  it('keeps what was typed while the motion was on its way', async () => {
    server.on('POST', `${M}/motions`, (body) => ({ id: 'mo3', status: 'pending', ...(body as object) }));
    server.hold('POST', `${M}/motions`);
    await show();
    const text = screen.getByPlaceholderText('Motion text...') as HTMLTextAreaElement;
    const mover = screen.getByPlaceholderText('Moved by') as HTMLInputElement;
    fireEvent.input(text, { target: { value: 'Move to adjourn' } });
    fireEvent.input(mover, { target: { value: 'Ada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Motion' }));
    await settle();
    fireEvent.input(text, { target: { value: 'Amend the budget' } });
    fireEvent.input(mover, { target: { value: 'Ada Lovelace' } });
    server.release('POST', `${M}/motions`);
    await settle();
    expect(text.value).toBe('Amend the budget');
    expect(mover.value).toBe(' Lovelace');
  });

  it('keeps the typed fields when creation fails', async () => {
    server.refuse('POST', `${M}/motions`);
    await show();
    fireEvent.input(screen.getByPlaceholderText('Motion text...'), { target: { value: 'Move' } });
    fireEvent.input(screen.getByPlaceholderText('Moved by'), { target: { value: 'Ada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Motion' }));
    await settle();
    expect(server.sent('POST')[0].body).toEqual({ motion_text: 'Move', moved_by: 'Ada' });
    expect((screen.getByPlaceholderText('Motion text...') as HTMLTextAreaElement).value).toBe('Move');
    expect(screen.getAllByTestId('motion-entry')).toHaveLength(2);
  });
});
