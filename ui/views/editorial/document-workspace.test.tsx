import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';
import { appStore, initialFields } from '../../store/app-store';
import { stubDesktop } from '../../test-support/desktop';
import { Route, renderAt, settle } from '../../test-support/render';
import { WORKSPACE_POLL_MS, DocumentWorkspaceView } from './document-workspace';
import { advance, editorialDocument, editorialSegment, fakeServer } from './test-support';
import type { EditorialDocument, EditorialSegment } from './types';

const DOC = 'GET /api/editorial/documents/d1';
const SEGMENTS = 'GET /api/editorial/documents/d1/segments';
const MERGE = 'POST /api/editorial/documents/d1/merge';
let server: ReturnType<typeof fakeServer>;

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://server:8765');
  server = fakeServer({
    [DOC]: editorialDocument('d1', { name: 'Council 12 May', total_segments: 0 }),
    [SEGMENTS]: [],
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function show(docId = 'd1') {
  return renderAt(
    `/editorial/${docId}`,
    <>
      <Route path="/editorial">list</Route>
      <Route path="/editorial/:docId">
        <DocumentWorkspaceView />
      </Route>
      <Route path="/editorial/:docId/segment/:segmentId">editor</Route>
    </>,
  );
}

async function showing(segments: EditorialSegment[], doc: Partial<EditorialDocument> = {}) {
  server.routes[DOC] = editorialDocument('d1', { name: 'Council 12 May', total_segments: segments.length, ...doc });
  server.routes[SEGMENTS] = segments;
  const view = show();
  await settle();
  return view;
}

const rows = () => screen.queryAllByTestId('segment-row');
const row = (file: string) => rows().find((r) => r.textContent?.includes(file))!;
const buttons = (r: HTMLElement) =>
  within(r)
    .queryAllByRole('button')
    .map((b) => b.textContent);
const banner = () => screen.queryByRole('alert')?.textContent ?? null;
const refuse =
  (message: string, status = 409) =>
  () => {
    throw new ApiError(message, status);
  };

describe('loading and polling', () => {
  it('shows the loader until the document answers, and keeps polling while it cannot be loaded', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    server.routes[DOC] = refuse('HTTP 500', 500);
    show();
    await settle();
    expect(screen.getByText('Loading document...')).toBeTruthy();
    server.routes[DOC] = editorialDocument('d1', { name: 'Council 12 May' });
    await advance(WORKSPACE_POLL_MS);
    await settle();
    expect(screen.queryByText('Loading document...')).toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Council 12 May');
  });

  it('asks for the document and its segments together, every 5 s, until the view closes', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const view = await showing([]);
    const polls = () => server.sent.map((r) => r.path);
    expect(polls()).toEqual(['/api/editorial/documents/d1', '/api/editorial/documents/d1/segments']);
    await advance(WORKSPACE_POLL_MS - 1);
    expect(server.sent).toHaveLength(2);
    await advance(1);
    expect(server.sent).toHaveLength(4);
    view.unmount();
    await advance(3 * WORKSPACE_POLL_MS);
    expect(server.sent).toHaveLength(4);
  });

  it("shows another editor's claim at the next poll without any action", async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await showing([editorialSegment('s1', { original_filename: 'part1.mp4' })]);
    server.routes[SEGMENTS] = [
      editorialSegment('s1', { original_filename: 'part1.mp4', status: 'claimed', claimed_by: 'Ben' }),
    ];
    await advance(WORKSPACE_POLL_MS);
    await settle();
    expect(within(row('part1.mp4')).getByTestId('segment-claimer').textContent).toBe('Ben');
  });

  it('shows progress figures and the waiting text for a document without segments', async () => {
    await showing([], { reviewed_segments: 3, total_segments: 12 });
    expect(screen.getByTestId('progress-card').textContent).toBe('Progress: 3/12 segments reviewed25%');
    expect(screen.getByText('No segments yet. Waiting for files to be ingested...')).toBeTruthy();
    expect(screen.queryByTestId('merge-card')).toBeNull();
  });

  it('the back button opens the document list', async () => {
    const { memory } = await showing([]);
    fireEvent.click(screen.getByTitle('Back'));
    expect(memory.history.at(-1)).toBe('/editorial');
  });
});

describe('segment rows', () => {
  const all = [
    editorialSegment('s0', { segment_index: 0, original_filename: 'a-pending.mp4', status: 'pending' }),
    editorialSegment('s1', { segment_index: 1, original_filename: 'b-available.mp4', status: 'available' }),
    editorialSegment('s2', { segment_index: 2, original_filename: 'c-mine.mp4', status: 'claimed', claimed_by: 'Ana' }),
    editorialSegment('s3', {
      segment_index: 3,
      original_filename: 'd-mine.mp4',
      status: 'in_review',
      claimed_by: 'Ana',
    }),
    editorialSegment('s4', {
      segment_index: 4,
      original_filename: 'e-other.mp4',
      status: 'claimed',
      claimed_by: 'Ben',
    }),
    editorialSegment('s5', {
      segment_index: 5,
      original_filename: 'f-other.mp4',
      status: 'in_review',
      claimed_by: 'Ben',
    }),
    editorialSegment('s6', {
      segment_index: 6,
      original_filename: 'g-done.mp4',
      status: 'reviewed',
      reviewed_by: 'Ben',
    }),
    editorialSegment('s7', { segment_index: 7, original_filename: 'h-odd.mp4', status: 'archived' }),
    editorialSegment('s8', {
      segment_index: 8,
      original_filename: 'i-broken.mp4',
      status: 'failed',
      error: 'Invalid data found',
    }),
  ];

  it.each([
    ['Ana', [[], ['Grab'], ['Review', 'Release'], ['Review', 'Release'], [], [], ['View'], [], []]],
    ['', [[], [], [], [], [], [], ['View'], [], []]],
    ['   ', [[], [], [], [], [], [], ['View'], [], []]],
    // The claim comparison is exact: a trailing space is another editor.
    ['Ana ', [[], ['Grab'], [], [], [], [], ['View'], [], []]],
  ])('editor %j sees the buttons of the claim workflow', async (name, expected) => {
    appStore.setState({ editorName: name });
    await showing(all);
    expect(rows().map(buttons)).toEqual(expected);
    expect(rows().map((r) => within(r).queryByTestId('segment-claimer')?.textContent ?? null)).toEqual([
      null,
      null,
      'Ana',
      'Ana',
      'Ben',
      'Ben',
      null,
      null,
      null,
    ]);
  });

  it('shows position from 1, the file, and each status badge', async () => {
    await showing(all);
    expect(rows().map((r) => r.firstElementChild!.textContent)).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9']);
    const badges = rows().map((r) => within(r).getByTestId('segment-badge'));
    expect(badges.map((b) => b.textContent)).toEqual([
      'Pending',
      'Available',
      'Claimed',
      'In Review',
      'Claimed',
      'In Review',
      'Reviewed',
      'archived',
      'Failed',
    ]);
    expect(rows().map((r) => within(r).queryByTestId('segment-error')?.textContent ?? null)).toEqual([
      null,
      null,
      null,
      null,
      null,
      null,
      null,
      null,
      'Invalid data found',
    ]);
    expect(badges[0].className).toContain('bg-surface-600');
    expect(badges[1].className).toContain('bg-emerald-500/20');
    expect(badges[2].className).toContain('bg-yellow-500/20');
    expect(badges[3].className).toContain('bg-blue-500/20');
    expect(badges[6].className).toContain('bg-emerald-500/20');
    expect(badges[6].querySelector('svg')).not.toBeNull();
    expect(badges[1].querySelector('svg')).toBeNull();
  });

  it('"Review" and "View" open the segment editor', async () => {
    appStore.setState({ editorName: 'Ana' });
    const { memory } = await showing(all);
    fireEvent.click(within(row('c-mine.mp4')).getByText('Review'));
    expect(memory.history.at(-1)).toBe('/editorial/d1/segment/s2');
  });
});

describe('claim and release', () => {
  it('Grab claims with the name as stored, percent-encoded, then reloads the segments', async () => {
    appStore.setState({ editorName: ' Ana & Bo ' });
    server.routes['POST /api/editorial/segments/s1/claim?editor_name=%20Ana%20%26%20Bo%20'] = undefined;
    await showing([editorialSegment('s1', { original_filename: 'part1.mp4' })]);
    server.routes[SEGMENTS] = [
      editorialSegment('s1', { original_filename: 'part1.mp4', status: 'claimed', claimed_by: ' Ana & Bo ' }),
    ];
    const before = server.sent.length;
    fireEvent.click(screen.getByText('Grab'));
    await settle();
    expect(server.sent.slice(before).map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /api/editorial/segments/s1/claim?editor_name=%20Ana%20%26%20Bo%20',
      'GET /api/editorial/documents/d1/segments',
    ]);
    expect(buttons(row('part1.mp4'))).toEqual(['Review', 'Release']);
    expect(banner()).toBeNull();
  });

  it.each([
    ['claim', 'Grab', 'available', 'Segment is already claimed by Ben', 'Segment is already claimed by Ben'],
    ['claim', 'Grab', 'available', '', 'Failed to claim segment'],
    [
      'release',
      'Release',
      'claimed',
      'Only the claimer can release this segment',
      'Only the claimer can release this segment',
    ],
    ['release', 'Release', 'claimed', '', 'Failed to release segment'],
  ])(
    'a refused %s shows %j (or the fixed text) until the next action clears it',
    async (op, button, status, detail, shown) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
      appStore.setState({ editorName: 'Ana' });
      const url = `POST /api/editorial/segments/s1/${op}?editor_name=Ana`;
      server.routes[url] = refuse(detail);
      await showing([editorialSegment('s1', { status, claimed_by: status === 'claimed' ? 'Ana' : '' })]);
      fireEvent.click(screen.getByText(button));
      await settle();
      expect(banner()).toBe(shown);
      // Polling does not clear it.
      await advance(WORKSPACE_POLL_MS);
      await settle();
      expect(banner()).toBe(shown);
      server.routes[url] = undefined;
      fireEvent.click(screen.getByText(button));
      await settle();
      expect(banner()).toBeNull();
    },
  );

  it('Release sends the name and the segment shows as available again', async () => {
    appStore.setState({ editorName: 'Ana' });
    server.routes['POST /api/editorial/segments/s1/release?editor_name=Ana'] = undefined;
    await showing([editorialSegment('s1', { original_filename: 'part1.mp4', status: 'in_review', claimed_by: 'Ana' })]);
    server.routes[SEGMENTS] = [editorialSegment('s1', { original_filename: 'part1.mp4' })];
    fireEvent.click(screen.getByText('Release'));
    await settle();
    expect(server.changes()).toEqual([{ method: 'POST', path: '/api/editorial/segments/s1/release?editor_name=Ana' }]);
    expect(buttons(row('part1.mp4'))).toEqual(['Grab']);
  });
});

describe('merge', () => {
  const reviewed = [
    editorialSegment('s1', { original_filename: 'part1.mp4', status: 'reviewed' }),
    editorialSegment('s2', { original_filename: 'part2.mp4', status: 'reviewed' }),
  ];
  const mergeButton = () => screen.getByRole('button', { name: /Merge & Export|Merging\.\.\./ }) as HTMLButtonElement;

  it('offers "Merge & Export" once every segment is reviewed, while the document is still in review', async () => {
    await showing([reviewed[0], editorialSegment('s2', { status: 'in_review', claimed_by: 'Ben' })]);
    expect(screen.queryByTestId('merge-card')).toBeNull();
    server.routes[SEGMENTS] = reviewed;
    await act(() => appStore.getState().loadDocumentSegments('d1'));
    expect(mergeButton().textContent).toBe('Merge & Export');
  });

  it('disables the button while merging, then shows the success line, one button per export and the captions', async () => {
    let finish!: (answer: unknown) => void;
    server.routes[MERGE] = () => new Promise((resolve) => (finish = resolve));
    await showing(reviewed, { reviewed_segments: 2 });
    fireEvent.click(mergeButton());
    await settle();
    expect(mergeButton().disabled).toBe(true);
    expect(mergeButton().textContent).toBe('Merging...');
    fireEvent.click(mergeButton());
    expect(server.changes()).toHaveLength(1);

    server.routes[DOC] = editorialDocument('d1', {
      name: 'Council 12 May',
      status: 'merging',
      reviewed_segments: 2,
      total_segments: 2,
    });
    const before = server.sent.length;
    await act(async () =>
      finish({ export_files: { json: 'council.json', docx: 'council report.docx', txt: 'council.txt' } }),
    );
    await settle();
    expect(server.sent.slice(before).map((r) => r.path)).toEqual(['/api/editorial/documents/d1']);
    const card = screen.getByTestId('merge-card');
    expect(card.textContent).toContain('Document merged successfully');
    expect(
      within(card)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['JSON', 'DOCX', 'TXT']);
    const captions = within(card).getAllByRole('link') as HTMLAnchorElement[];
    expect(captions.map((a) => [a.textContent, a.href, a.getAttribute('download')])).toEqual([
      ['VTT', 'http://server:8765/api/editorial/documents/d1/captions/vtt', 'Council 12 May.vtt'],
      ['SRT', 'http://server:8765/api/editorial/documents/d1/captions/srt', 'Council 12 May.srt'],
    ]);
  });

  it('an export button makes the web view download the server file under its name, without fetching it', async () => {
    server.routes[MERGE] = { export_files: { docx: 'council report.docx' } };
    await showing(reviewed);
    fireEvent.click(mergeButton());
    await settle();
    const clicked: HTMLAnchorElement[] = [];
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    const fetched = vi.spyOn(globalThis, 'fetch');
    fireEvent.click(screen.getByText('DOCX'));
    expect(click).toHaveBeenCalledTimes(1);
    expect(clicked[0].href).toBe('http://server:8765/api/editorial/documents/d1/download/council%20report.docx');
    expect(clicked[0].download).toBe('council report.docx');
    expect(clicked[0].isConnected).toBe(false);
    expect(fetched).not.toHaveBeenCalled();
  });

  it.each([
    ['Not every segment is reviewed', 'Not every segment is reviewed'],
    ['', 'Merge failed'],
  ])('a refused merge shows %j (or "Merge failed") and leaves the button enabled', async (detail, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.routes[MERGE] = refuse(detail);
    await showing(reviewed);
    fireEvent.click(mergeButton());
    await settle();
    expect(banner()).toBe(shown);
    expect(mergeButton().disabled).toBe(false);
    expect(mergeButton().textContent).toBe('Merge & Export');
  });

  it.each([
    ['done', () => ({ export_files: { json: 'council.json' } }), 'Merge complete', 'exports and captions are ready'],
    ['refused', refuse('Not every segment is reviewed'), 'Merge failed', 'Not every segment is reviewed'],
  ])(
    'a merge %s after the user left the window and the view is told on the desktop; the notice opens the document',
    async (_case, answer, title, body) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const desktop = stubDesktop();
      let finish!: () => void;
      server.routes[MERGE] = () => new Promise<void>((resolve) => (finish = resolve)).then(answer);
      const { memory } = await showing(reviewed);
      fireEvent.click(mergeButton());
      await settle();
      act(() => memory.navigate('/editorial'));
      expect(desktop.shown).toEqual([]);
      await act(async () => finish());
      await settle();
      expect(desktop.shown.map((n) => [n.title, n.body])).toEqual([[title, `Council 12 May: ${body}`]]);
      act(() => desktop.shown[0].click());
      expect(memory.history?.at(-1)).toBe('/editorial/d1');
    },
  );

  it('a merge done while the window has the focus is not told on the desktop', async () => {
    const desktop = stubDesktop({ focused: true });
    server.routes[MERGE] = { export_files: { json: 'council.json' } };
    await showing(reviewed);
    fireEvent.click(mergeButton());
    await settle();
    expect(screen.getByTestId('merge-card').textContent).toContain('Document merged successfully');
    expect(desktop.shown).toEqual([]);
  });

  it('a document that was complete when the view opened shows the success line alone', async () => {
    await showing([], { status: 'complete' });
    const card = screen.getByTestId('merge-card');
    expect(card.textContent).toBe('Document merged successfully');
    expect(within(card).queryAllByRole('button')).toEqual([]);
    expect(within(card).queryAllByRole('link')).toEqual([]);
  });
});
