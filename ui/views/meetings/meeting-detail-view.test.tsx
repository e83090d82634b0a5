import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle, stubConfirm } from '../../test-support/render';
import { FakeMeetingsServer } from './fake-server';
import { MeetingDetailView } from './meeting-detail-view';

let server: FakeMeetingsServer;
let meeting: Record<string, unknown>;
let attendees: Record<string, unknown>[];
let agenda: Record<string, unknown>[];

beforeEach(() => {
  api.configure('http://127.0.0.1:1');
  meeting = {
    id: 'm1',
    title: 'Council',
    meeting_type: 'regular',
    body_name: 'City Council',
    status: 'draft',
    is_public: false,
  };
  attendees = [];
  agenda = [];
  server = new FakeMeetingsServer()
    .on('GET', '/api/meetings/m1', () => meeting)
    .on('GET', '/api/meetings/m1/attendees', () => attendees)
    .on('GET', '/api/meetings/m1/agenda', () => agenda);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  const view = renderAt(
    '/meetings/m1',
    <>
      <Route path="/meetings">list</Route>
      <Route path="/meetings/:meetingId">
        <MeetingDetailView />
      </Route>
      <Route path="/meetings/:meetingId/roll-call">roll call</Route>
      <Route path="/editorial/:docId">workspace</Route>
    </>,
  );
  await settle();
  return view;
}

const tab = (name: RegExp) => fireEvent.click(screen.getByRole('tab', { name }));

describe('loading and the header', () => {
  it('keeps the loading line while any of the three loads fails', async () => {
    server.refuse('GET', '/api/meetings/m1/agenda');
    await show();
    expect(screen.getByText('Loading meeting...')).toBeTruthy();
  });

  it('draws a status other than published in grey, whatever the list shows', async () => {
    meeting.status = 'live';
    await show();
    expect(screen.getByTestId('status-tag').className).toContain('bg-surface-600 text-surface-300');
    expect(screen.getByRole('button', { name: 'Publish' })).toBeTruthy();
  });

  it('shows Unpublish only once the reloaded meeting reports published', async () => {
    server.on('POST', '/api/meetings/m1/publish', () => {
      meeting = { ...meeting, status: 'published', is_public: true };
    });
    await show();
    tab(/Agenda/);
    fireEvent.click(screen.getByRole('button', { name: 'Publish' }));
    await settle();
    expect(screen.getByRole('button', { name: 'Unpublish' })).toBeTruthy();
    expect(screen.getByTestId('status-tag').className).toContain('bg-emerald-500/20');
    // The tab survives the reload.
    expect(screen.getByRole('tab', { name: /Agenda/ }).getAttribute('aria-selected')).toBe('true');
  });

  it('does not change when the server keeps the meeting unpublished', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Publish' }));
    await settle();
    expect(server.sent('POST', '/api/meetings/m1/publish')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Publish' })).toBeTruthy();
  });

  it('asks before deleting, and sends nothing when declined', async () => {
    const confirm = stubConfirm(false);
    const { memory } = await show();
    fireEvent.click(screen.getByRole('button', { name: 'Delete meeting' }));
    expect(confirm).toHaveBeenCalledWith('Delete this meeting and all related data?');
    expect(server.sent('DELETE')).toHaveLength(0);
    stubConfirm(true);
    fireEvent.click(screen.getByRole('button', { name: 'Delete meeting' }));
    await settle();
    expect(server.sent('DELETE', '/api/meetings/m1')).toHaveLength(1);
    expect(memory.history?.at(-1)).toBe('/meetings');
  });
});

describe('tabs by keyboard', () => {
  it('are one stop in the Tab order; the arrows, Home and End open the tab they reach and focus it', async () => {
    await show();
    const tabs = () => screen.getAllByRole('tab');
    const chosen = () => screen.getByRole('tab', { selected: true });
    expect(tabs().map((t) => t.tabIndex)).toEqual([0, -1, -1, -1, -1]);
    for (const [key, name] of [
      ['ArrowLeft', 'Minutes'],
      ['ArrowRight', 'Details'],
      ['ArrowRight', 'Attendees (0)'],
      ['End', 'Minutes'],
      ['Home', 'Details'],
    ]) {
      fireEvent.keyDown(chosen(), { key });
      expect(chosen().textContent).toBe(name);
      expect(document.activeElement).toBe(chosen());
    }
    fireEvent.keyDown(chosen(), { key: 'ArrowRight' });
    expect(screen.getByRole('tabpanel').getAttribute('aria-labelledby')).toBe(chosen().id);
    expect(screen.getByPlaceholderText('Attendee name...')).toBeTruthy();
  });
});

describe('details', () => {
  it('lists the particulars with their stand-ins', async () => {
    await show();
    const text = screen.getByRole('tabpanel').textContent;
    expect(text).toContain('Type:Regular');
    expect(text).toContain('Body:City Council');
    expect(text).toContain('Location:—');
    expect(text).toContain('Scheduled:—');
    expect(text).toContain('Document:Not linked');
    expect(text).toContain('Public:No');
    expect(screen.queryByText('View linked document')).toBeNull();
  });

  it('leads to the linked document', async () => {
    meeting.document_id = 'doc 7';
    meeting.scheduled_start = '2026-12-01T18:00:00';
    const { memory } = await show();
    expect(screen.getByRole('tabpanel').textContent).toContain('Scheduled:2026-12-01T18:00:00');
    fireEvent.click(screen.getByText('View linked document'));
    expect(memory.history?.at(-1)).toBe('/editorial/doc 7');
  });
});

describe('the times of the meeting', () => {
  const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

  it('records when the meeting was called to order and adjourned, and clears one sent empty', async () => {
    meeting.called_to_order_at = '2026-03-04T18:32:00';
    server.on('PUT', '/api/meetings/m1', (body) => ({ ...meeting, ...(body as object) }));
    await show();
    expect(field('Called to order').value).toBe('2026-03-04T18:32');
    expect(field('Adjourned').value).toBe('');
    fireEvent.input(field('Adjourned'), { target: { value: '2026-03-04T21:05' } });
    fireEvent.input(field('Called to order'), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save times' }));
    await settle();
    expect(server.sent('PUT')).toEqual([
      { path: '/api/meetings/m1', method: 'PUT', body: { called_to_order_at: '', adjourned_at: '2026-03-04T21:05' } },
    ]);
    expect(field('Adjourned').value).toBe('2026-03-04T21:05');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('says why the server refused them and keeps what was typed', async () => {
    server.refuse('PUT', '/api/meetings/m1');
    await show();
    fireEvent.input(field('Adjourned'), { target: { value: '2026-03-04T21:05' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save times' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('refused');
    expect(field('Adjourned').value).toBe('2026-03-04T21:05');
  });
});

describe('attendees', () => {
  it('adds with the name as typed, then fetches the list again; blank names send nothing', async () => {
    server.on('POST', '/api/meetings/m1/attendees', (body) => {
      attendees = [...attendees, { id: 'a1', ...(body as object) }];
      return attendees[0];
    });
    await show();
    tab(/Attendees \(0\)/);
    expect(screen.queryByText('Take Roll Call')).toBeNull();
    const field = screen.getByPlaceholderText('Attendee name...');
    fireEvent.input(field, { target: { value: '  ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(server.sent('POST')).toHaveLength(0);

    fireEvent.input(field, { target: { value: ' Ada Lovelace ' } });
    fireEvent.change(screen.getByLabelText('Role'), { target: { value: 'vice_chair' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(server.sent('POST')[0].body).toEqual({ name: ' Ada Lovelace ', role: 'vice_chair' });
    expect((field as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Role') as HTMLSelectElement).value).toBe('vice_chair');
    const row = screen.getByTestId('attendee-row');
    expect(row.textContent).toContain('Vice Chair');
    expect(screen.getByRole('tab', { name: /Attendees \(1\)/ })).toBeTruthy();
    expect(screen.getByText('Take Roll Call')).toBeTruthy();
  });

  it('keeps the typed name when adding fails', async () => {
    server.refuse('POST', '/api/meetings/m1/attendees');
    await show();
    tab(/Attendees/);
    fireEvent.input(screen.getByPlaceholderText('Attendee name...'), { target: { value: 'Ada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect((screen.getByPlaceholderText('Attendee name...') as HTMLInputElement).value).toBe('Ada');
    expect(server.sent('GET', '/api/meetings/m1/attendees')).toHaveLength(1);
  });

  it('tags attendance, and removes a row without fetching again', async () => {
    attendees = [
      { id: 'a1', name: 'Ada', role: 'chair', attendance: 'present', title: 'Mayor' },
      { id: 'a2', name: 'Bob', role: 'member', attendance: 'absent' },
      { id: 'a3', name: 'Cy', role: 'member' },
    ];
    await show();
    tab(/Attendees \(3\)/);
    const tags = screen.getAllByTestId('attendance-tag');
    expect(tags[0].className).toContain('bg-emerald-500/20');
    expect(tags[1].className).toContain('bg-red-500/20');
    expect(tags[2].className).toContain('bg-surface-600');
    expect(tags[2].textContent).toBe('');
    expect(screen.getAllByTestId('attendee-row')[0].textContent).toContain('Mayor');
    fireEvent.click(screen.getByRole('button', { name: 'Remove Bob' }));
    await settle();
    expect(server.sent('DELETE', '/api/meetings/m1/attendees/a2')).toHaveLength(1);
    expect(screen.getAllByTestId('attendee-row')).toHaveLength(2);
    expect(screen.getByRole('tab', { name: /Attendees \(2\)/ })).toBeTruthy();
    expect(server.sent('GET', '/api/meetings/m1/attendees')).toHaveLength(1);
  });
});

describe('agenda', () => {
  it('numbers items without a usable number by position, and renumbers after a delete', async () => {
    agenda = [
      { id: 'i1', title: 'Call', item_type: 'call_to_order', item_number: '1.A', sort_order: 0 },
      { id: 'i2', title: 'Zero', item_type: 'public_comment', item_number: 0, sort_order: 1 },
      { id: 'i3', title: 'Empty', item_type: 'action', item_number: '', sort_order: 2 },
      { id: 'i4', title: 'None', item_type: 'report', sort_order: 3 },
    ];
    await show();
    tab(/Agenda \(4\)/);
    const numbers = () => screen.getAllByTestId('agenda-row').map((r) => r.querySelector('.font-mono')!.textContent);
    expect(numbers()).toEqual(['1.A', '2', '3', '4']);
    expect(screen.getAllByTestId('agenda-row')[1].textContent).toContain('public_comment');
    fireEvent.click(screen.getByRole('button', { name: 'Delete Zero' }));
    await settle();
    expect(numbers()).toEqual(['1.A', '2', '3']);
  });

  it('sends the next sort order and keeps the fields across tabs', async () => {
    agenda = [0, 1, 2].map((n) => ({ id: `i${n}`, title: `Item ${n}`, item_type: 'discussion', sort_order: n }));
    await show();
    tab(/Agenda/);
    fireEvent.input(screen.getByPlaceholderText('Agenda item title...'), { target: { value: 'Budget' } });
    fireEvent.change(screen.getByLabelText('Item type'), { target: { value: 'action' } });
    tab(/Details/);
    tab(/Agenda/);
    expect((screen.getByPlaceholderText('Agenda item title...') as HTMLInputElement).value).toBe('Budget');
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    await settle();
    expect(server.sent('POST', '/api/meetings/m1/agenda')[0].body).toEqual({
      title: 'Budget',
      item_type: 'action',
      sort_order: 3,
    });
  });
});

it.each([
  ['an attendee', /Attendees/, 'Attendee name...', '/api/meetings/m1/attendees'],
  ['an agenda item', /Agenda/, 'Agenda item title...', '/api/meetings/m1/agenda'],
])(
  'typing on while %s is being added keeps the new text and clears only what was sent',
  async (_, name, placeholder, path) => {
    server.on('POST', path, {}).hold('POST', path);
    await show();
    tab(name);
    const field = screen.getByPlaceholderText(placeholder) as HTMLInputElement;
    fireEvent.input(field, { target: { value: 'Ada' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    fireEvent.input(field, { target: { value: 'Ada, and Bob' } });
    server.release('POST', path);
    await settle();
    expect(server.sent('POST', path).map((r) => Object.values(r.body as object)[0])).toEqual(['Ada']);
    expect(field.value).toBe(', and Bob');
  },
);

it('leads on to the roll call', async () => {
  attendees = [{ id: 'a1', name: 'Ada', role: 'member' }];
  const { memory } = await show();
  tab(/Attendees/);
  fireEvent.click(screen.getByText('Take Roll Call'));
  expect(memory.history?.at(-1)).toBe('/meetings/m1/roll-call');
  expect(within(document.body).getByText('roll call')).toBeTruthy();
});
