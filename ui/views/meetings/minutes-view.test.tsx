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
          { text: 'Table it', seconded_by: 'Cy', status: 'failed', yea: 0, nay: 3, abstain: 1 },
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
    expect(panel.textContent).not.toContain('Absent:');
    expect(panel.textContent).toContain('Quorum: Yes');
    expect(
      within(panel)
        .getAllByRole('heading', { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(['Roll Call', '2. Budget', 'Adjournment']);
    const motions = screen.getAllByTestId('minutes-motion');
    expect(motions[0].textContent).toBe(
      'MOTION: Adopt itMoved by: Ada | Seconded by: BobResult: PASSED (Yea: 2, Nay: 1, Abstain: 0)',
    );
    // A seconder without a mover gives no mover line.
    expect(motions[1].textContent).toBe('MOTION: Table itResult: FAILED (Yea: 0, Nay: 3, Abstain: 1)');
    expect(panel.textContent).toContain('[SPEAKER_00]: We <b>agree</b>.');
    expect(panel.textContent).not.toContain('Clerk');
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
