import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { FakeMeetingsServer } from './fake-server';
import { MinutesView } from './minutes-view';

const M = '/api/meetings/m 1';
let server: FakeMeetingsServer;
let generated: number;

beforeEach(() => {
  api.configure('http://server:8765');
  generated = 0;
  server = new FakeMeetingsServer()
    .on('GET', '/api/minutes/templates', [])
    .on('POST', `${M}/minutes/generate`, () => ({ filename: `minutes #${++generated}.docx` }));
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  renderAt(
    '/meetings/m 1/minutes',
    <Route path="/meetings/:meetingId/minutes">
      <MinutesView />
    </Route>,
  );
  await settle();
}

const templateChoice = () => screen.getByLabelText('Template') as HTMLSelectElement;
const press = async (name: string) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
};

describe('template and type', () => {
  it('offers the built-in types when the server lists no templates, and sends no template id', async () => {
    server.on('GET', `${M}/minutes/preview?template_type=verbatim`, { title: 'x', sections: [] });
    await show();
    expect([...templateChoice().options].map((o) => o.textContent)).toEqual([
      'Verbatim (full transcript)',
      'Summary (agenda organized)',
      'Action Items only',
    ]);
    expect(templateChoice().value).toBe('summary');
    await press('Generate');
    expect(server.sent('POST')[0].body).toEqual({ template_type: 'summary', format: 'docx' });
    fireEvent.change(templateChoice(), { target: { value: 'verbatim' } });
    fireEvent.change(screen.getByLabelText('Format'), { target: { value: 'pdf' } });
    await press('Generate');
    expect(server.sent('POST')[1].body).toEqual({ template_type: 'verbatim', format: 'pdf' });
    await press('Preview');
    expect(server.sent('GET').at(-1)!.path).toBe(`${M}/minutes/preview?template_type=verbatim`);
  });

  it('follows the last template chosen; Default keeps that type and drops the id', async () => {
    server.on('GET', '/api/minutes/templates', [
      { id: 't1', name: 'Council verbatim', template_type: 'verbatim' },
      { id: 't2', name: 'Actions', template_type: 'action_item' },
    ]);
    await show();
    expect([...templateChoice().options].map((o) => o.textContent)).toEqual([
      'Default',
      'Council verbatim (verbatim)',
      'Actions (action_item)',
    ]);
    fireEvent.change(templateChoice(), { target: { value: 't2' } });
    await press('Generate');
    expect(server.sent('POST')[0].body).toEqual({ template_id: 't2', template_type: 'action_item', format: 'docx' });
    fireEvent.change(templateChoice(), { target: { value: '' } });
    await press('Generate');
    expect(server.sent('POST')[1].body).toEqual({ template_type: 'action_item', format: 'docx' });
    await press('Preview');
    expect(server.sent('GET').at(-1)!.path).toBe(`${M}/minutes/preview?template_type=action_item`);
  });
});

describe('generation', () => {
  it('offers the newest file as a link with its download name, and keeps it when a later one fails', async () => {
    await show();
    expect(screen.queryByText('Download')).toBeNull();
    await press('Generate');
    await press('Generate');
    const link = screen.getByRole('link', { name: 'Download' }) as HTMLAnchorElement;
    expect(screen.getByText('minutes #2.docx')).toBeTruthy();
    expect(link.getAttribute('href')).toBe('http://server:8765/api/meetings/m 1/minutes/download/minutes #2.docx');
    expect(link.getAttribute('download')).toBe('minutes #2.docx');
    server.refuse('POST', `${M}/minutes/generate`);
    await press('Generate');
    expect(screen.getByText('minutes #2.docx')).toBeTruthy();
  });
});

describe('the preview', () => {
  const PREVIEW = {
    title: 'City Council Regular Meeting',
    body_name: 'City Council',
    location: '',
    scheduled_start: '2026-12-01T18:00:00',
    sections: [
      { type: 'roll_call', present: ['Ada', 'Bob'], absent: [], quorum: true },
      {
        type: 'agenda_item',
        item_number: '2',
        title: 'Budget',
        description: 'The annual budget.',
        motions: [
          { text: 'Adopt it', moved_by: 'Ada', seconded_by: 'Bob', status: 'passed', yea: 2, nay: 1, abstain: 0 },
          { text: 'Table it', seconded_by: 'Cy', status: 'no_quorum', yea: 0, nay: 3, abstain: 1 },
        ],
        discussion: [{ speaker: 'SPEAKER_00', text: 'We <b>agree</b>.' }],
      },
      { type: 'agenda_item', title: 'Adjournment' },
      { type: 'signatures', lines: ['Clerk'] },
    ],
  };

  it('renders each section as the server composed it', async () => {
    server.on('GET', `${M}/minutes/preview?template_type=summary`, PREVIEW);
    await show();
    await press('Preview');
    const panel = screen.getByTestId('minutes-preview');
    expect(within(panel).getByRole('heading', { level: 2 }).textContent).toBe('City Council Regular Meeting');
    expect(panel.textContent).toContain('City Council | 2026-12-01T18:00:00');
    expect(panel.textContent).toContain('Present: Ada, Bob');
    expect(panel.textContent).not.toMatch(/Absent: [A-Za-z]/);
    expect(panel.textContent).toContain('Quorum: Yes');
    expect(
      within(panel)
        .getAllByRole('heading', { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(['Roll Call', '2. Budget', 'Adjournment']);
    const motions = screen.getAllByTestId('minutes-motion');
    expect(motions[0].textContent).toBe(
      'MOTION: Adopt itMoved by: Ada | Seconded by: BobResult: Passed (Yea: 2, Nay: 1, Abstain: 0, Recused: 0, Absent: 0)',
    );
    // A seconder without a mover gives no mover line; statuses read as everywhere else.
    expect(motions[1].textContent).toBe(
      'MOTION: Table itResult: No quorum (Yea: 0, Nay: 3, Abstain: 1, Recused: 0, Absent: 0)',
    );
    expect(panel.textContent).toContain('[SPEAKER_00]: We <b>agree</b>.');
    expect(panel.textContent).not.toContain('Clerk');
  });

  it('shows the record, every attendee, each name beside its vote and the attestation', async () => {
    server.on('GET', `${M}/minutes/preview?template_type=summary`, {
      title: 'Council',
      heading: 'City Council — Regular meeting',
      approval: { state: 'draft', approved_on: null, label: 'DRAFT — not yet approved' },
      record: [
        { label: 'Called to order', value: '18:32' },
        { label: 'Presiding officer', value: 'Ada (Chair)' },
      ],
      sections: [
        {
          type: 'roll_call',
          present: ['Ada'],
          absent: [],
          groups: [
            { attendance: 'present', label: 'Present', names: ['Ada (Chair)', 'Bob'] },
            { attendance: 'unknown', label: 'Not recorded', names: ['Cy'] },
          ],
          quorum: true,
          quorum_line: 'Yes (2 of 3 present)',
        },
        {
          type: 'agenda_item',
          item_number: 2,
          title: 'Budget',
          motions: [
            {
              text: 'Adopt it',
              status: 'failed',
              voted: true,
              yea: 1,
              nay: 0,
              abstain: 0,
              recused: 1,
              absent: 1,
              votes: [
                { vote: 'yea', label: 'Yea', names: ['Ada'] },
                { vote: 'recused', label: 'Recused', names: ['Bob'] },
                { vote: 'absent', label: 'Absent', names: ['Cy'] },
              ],
            },
            { text: 'Withdraw it', status: 'withdrawn', voted: false, votes: [] },
          ],
        },
        {
          type: 'attestation',
          approval: 'DRAFT — not yet approved',
          signatures: [
            { intro: 'Respectfully submitted,', name: 'Dee', office: 'Secretary' },
            { intro: 'Attest:', name: '', office: 'Presiding officer' },
          ],
        },
      ],
    });
    await show();
    await press('Preview');
    const panel = screen.getByTestId('minutes-preview');
    expect(panel.textContent).toContain('City Council — Regular meeting');
    expect(screen.getByTestId('minutes-approval').textContent).toBe('DRAFT — not yet approved');
    expect(panel.textContent).toContain('Called to order18:32');
    expect(panel.textContent).toContain('Present: Ada (Chair), Bob');
    expect(panel.textContent).toContain('Not recorded: Cy');
    expect(panel.textContent).toContain('Quorum: Yes (2 of 3 present)');
    const [adopt, withdraw] = screen.getAllByTestId('minutes-motion');
    expect(adopt.textContent).toContain('Result: Failed (Yea: 1, Nay: 0, Abstain: 0, Recused: 1, Absent: 1)');
    expect(adopt.textContent).toContain('Yea: AdaRecused: BobAbsent: Cy');
    expect(withdraw.textContent).toBe('MOTION: Withdraw itResult: Withdrawn');
    expect(screen.getByTestId('minutes-attestation').textContent).toBe(
      'AttestationDRAFT — not yet approvedRespectfully submitted,Dee, SecretaryAttest:Presiding officer',
    );
  });

  it('keeps the earlier preview when a later one fails', async () => {
    server.on('GET', `${M}/minutes/preview?template_type=summary`, PREVIEW);
    await show();
    await press('Preview');
    server.refuse('GET', `${M}/minutes/preview?template_type=summary`);
    await press('Preview');
    expect(screen.getByTestId('minutes-preview').textContent).toContain('City Council Regular Meeting');
  });
});

describe('approval', () => {
  beforeEach(() => {
    server
      .on('GET', `${M}/minutes`, { state: 'draft', approved_on: null })
      .on('POST', `${M}/minutes/approve`, (body) => ({
        state: 'approved',
        approved_on: (body as { approved_on: string }).approved_on,
      }))
      .on('POST', `${M}/minutes/unapprove`, { state: 'draft', approved_on: null })
      .on('GET', `${M}/minutes/preview?template_type=summary`, { title: 'Council', sections: [] });
  });

  const bar = () => screen.getByTestId('minutes-approval-bar');

  it('approves on the day chosen, then returns to a draft, and a shown preview follows', async () => {
    await show();
    expect(bar().textContent).toContain('DRAFT — not yet approved');
    await press('Preview');
    fireEvent.input(screen.getByLabelText('Approved on'), { target: { value: '2026-04-01' } });
    await press('Approve');
    expect(server.sent('POST', `${M}/minutes/approve`)[0].body).toEqual({ approved_on: '2026-04-01' });
    expect(bar().textContent).toContain('Approved on 1 April 2026');
    expect(server.sent('GET', `${M}/minutes/preview?template_type=summary`)).toHaveLength(2);
    await press('Return to draft');
    expect(server.sent('POST', `${M}/minutes/unapprove`)).toHaveLength(1);
    expect(bar().textContent).toContain('DRAFT — not yet approved');
  });

  it('says why an approval was refused and stays a draft', async () => {
    server.refuse('POST', `${M}/minutes/approve`);
    await show();
    await press('Approve');
    expect(within(bar()).getByRole('alert').textContent).toBe('refused');
    expect(bar().textContent).toContain('DRAFT — not yet approved');
  });

  it('offers no control while the state is unknown', async () => {
    server.refuse('GET', `${M}/minutes`);
    await show();
    expect(screen.queryByTestId('minutes-approval-bar')).toBeNull();
  });
});
