import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../../client/api-client';
import { appStore, initialFields } from '../../../store/app-store';
import { Route, renderAt, settle, stubConfirm } from '../../../test-support/render';
import { advance, editorialSegment, fakeServer, type SentRequest } from '../test-support';
import type { EditorialSegment } from '../types';
import { SegmentEditorView } from './segment-editor-view';
import { AUTOSAVE_MS, SUBMIT_RETURN_MS, drafts } from './use-review-edits';

const SEGMENTS = 'GET /api/editorial/documents/d1/segments';
const SAVE = 'POST /api/editorial/segments/s1/save-edit';
const SUBMIT = 'POST /api/editorial/segments/s1/submit-review';
const START = 'POST /api/editorial/segments/s1/start-review?editor_name=Ann';
const HOTKEYS = 'GET /api/editor/hotkeys?editor_name=Ann';
const DEFAULT_KEYS = { play_pause: 'space', rewind: 'f3', forward: 'f4', save: 'ctrl+s' };

const ROWS = [
  { start: 0, end: 4, speaker: 'SPEAKER_01', text: 'Good evening everyone', confidence: 0.9 },
  { start: 4, end: 9, speaker: 'SPEAKER_02', text: 'Thank you chair' },
];

let server: ReturnType<typeof fakeServer>;

function segment(fields: Partial<EditorialSegment> = {}) {
  return editorialSegment('s1', {
    original_filename: 'council-part1.mp4',
    status: 'in_review',
    claimed_by: 'Ann',
    transcript_segments: structuredClone(ROWS),
    ...fields,
  });
}

beforeEach(() => {
  drafts.clear();
  appStore.setState({ ...initialFields(), editorName: 'Ann' });
  api.configure('http://server:8765');
  server = fakeServer({
    [SEGMENTS]: [editorialSegment('s0'), segment()],
    [START]: {},
    [HOTKEYS]: { editor_name: 'Ann', config: DEFAULT_KEYS, is_default: true },
    'GET /api/editor/waveform/s1': { peaks: [] },
    [SAVE]: {},
    [SUBMIT]: {},
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function open() {
  const view = renderAt(
    '/editorial/d1/segment/s1',
    <>
      <Route path="/editorial/:docId">workspace</Route>
      <Route path="/editorial/:docId/segment/:segmentId">
        <SegmentEditorView />
      </Route>
    </>,
  );
  await settle();
  return view;
}

const saves = () => server.sent.filter((r) => r.path.endsWith('/save-edit'));
const sentRows = (r: SentRequest) => (r.body as { segments: unknown[] }).segments;
const texts = () => screen.getAllByLabelText<HTMLTextAreaElement>('Text');
const type = (field: HTMLElement, value: string) => fireEvent.input(field, { target: { value } });
const footer = () => screen.queryByRole('contentinfo')?.textContent ?? '';
const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

describe('opening', () => {
  it('shows the segment with its rows, and tells the server the review starts', async () => {
    await open();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('council-part1.mp4');
    expect(screen.getByText('Segment 1')).toBeTruthy();
    expect(screen.getByText('Transcript (2 segments)')).toBeTruthy();
    expect(texts().map((t) => t.value)).toEqual(['Good evening everyone', 'Thank you chair']);
    expect(server.changes()).toEqual([
      { method: 'POST', path: '/api/editorial/segments/s1/start-review?editor_name=Ann' },
    ]);
    expect(screen.getByText('No video available')).toBeTruthy();
  });

  it('sends no start without an editor name, and still shows the segment', async () => {
    appStore.setState({ editorName: '' });
    await open();
    expect(texts()).toHaveLength(2);
    expect(server.changes()).toEqual([]);
  });

  it.each([
    ['the list lacks the segment', () => [editorialSegment('s0')]],
    [
      'the list fails',
      () => {
        throw new ApiError('HTTP 500', 500);
      },
    ],
  ])('stays on the loader when %s', async (_, answer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    server.routes[SEGMENTS] = answer;
    await open();
    expect(screen.getByText('Loading segment...')).toBeTruthy();
  });

  it('plays the video from the server, with the fallback text inside', async () => {
    server.routes[SEGMENTS] = [segment({ has_video: true })];
    const { container } = await open();
    const video = container.querySelector('video')!;
    expect(video.getAttribute('src')).toBe('http://server:8765/api/editorial/segments/s1/video');
    expect(video.hasAttribute('controls')).toBe(false);
    expect(video.textContent).toBe('Your browser does not support the video tag.');
  });
});

describe('seeking from the transcript', () => {
  it("a row's start and end times seek the video there and play it", async () => {
    server.routes[SEGMENTS] = [segment({ has_video: true })];
    const { container } = await open();
    const video = container.querySelector('video')!;
    const play = vi.spyOn(video, 'play').mockResolvedValue();
    const second = screen.getAllByTestId('transcript-row')[1];
    fireEvent.click(within(second).getByRole('button', { name: '0:09' }));
    expect(video.currentTime).toBe(9);
    fireEvent.click(within(second).getByRole('button', { name: '0:04' }));
    expect(video.currentTime).toBe(4);
    expect(play).toHaveBeenCalledTimes(2);
  });
});

describe('who may edit', () => {
  it.each([
    ['the reviewer reopening a reviewed segment edits it', 'Ann', false],
    ['anybody else only watches it', 'Bo', true],
  ])('%s', async (_, editorName, readOnly) => {
    appStore.setState({ editorName });
    server.routes[`GET /api/editor/hotkeys?editor_name=${editorName}`] = { config: DEFAULT_KEYS };
    server.routes[SEGMENTS] = [segment({ status: 'reviewed', reviewed_by: 'Ann', claimed_by: '' })];
    await open();
    expect(texts().every((t) => t.disabled)).toBe(readOnly);
    expect(screen.getAllByLabelText<HTMLInputElement>('Speaker').every((t) => t.disabled)).toBe(readOnly);
    expect(screen.queryByRole('button', { name: 'Add Segment' }) === null).toBe(readOnly);
    expect(screen.queryAllByRole('button', { name: 'Split segment' }).length === 0).toBe(readOnly);
    expect(screen.queryByRole('button', { name: 'Submit Review' }) === null).toBe(readOnly);
  });
});

describe('editing and saving', () => {
  it('splits, adds, deletes and retypes rows, and saves them with the members the server sent', async () => {
    await open();
    fireEvent.click(screen.getAllByRole('button', { name: 'Split segment' })[0]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete segment' })[2]);
    fireEvent.click(button('Add Segment'));
    type(screen.getAllByLabelText('Speaker')[0], 'Chair');
    type(texts()[1], 'everyone.');
    expect(footer()).toContain('Unsaved changes');
    fireEvent.click(button('Save'));
    await settle();
    expect(saves().map((r) => r.body)).toEqual([
      {
        editor_name: 'Ann',
        segments: [
          { start: 0, end: 2, speaker: 'Chair', text: 'Good evening', confidence: 0.9 },
          { start: 2, end: 4, speaker: 'SPEAKER_01', text: 'everyone.' },
          { start: 4, end: 9, speaker: 'SPEAKER_00', text: '' },
        ],
      },
    ]);
    expect(screen.getByText('Transcript (3 segments)')).toBeTruthy();
  });

  it('autosaves once, 10 s after the last of three edits 2 s apart', async () => {
    vi.useFakeTimers();
    await open();
    for (const text of ['G', 'Go', 'Goo']) {
      type(texts()[0], text);
      await advance(2_000);
    }
    await advance(AUTOSAVE_MS - 2_000 - 1);
    expect(saves()).toHaveLength(0);
    await advance(1);
    expect(saves()).toHaveLength(1);
    expect(sentRows(saves()[0])[0]).toMatchObject({ text: 'Goo' });
    await advance(AUTOSAVE_MS * 3);
    expect(saves()).toHaveLength(1);
  });

  it('after a save shows when and that all is saved, and offers Save again only after a change', async () => {
    vi.useFakeTimers();
    await open();
    expect(footer()).not.toMatch(/Unsaved changes|All changes saved/);
    expect(button('Save').disabled).toBe(true);
    type(texts()[0], 'Good evening all');
    expect(button('Save').disabled).toBe(false);
    fireEvent.click(button('Save'));
    await settle();
    expect(screen.getByTestId('saved-ago').textContent).toBe('Saved 0s ago');
    expect(footer()).toContain('All changes saved');
    expect(footer()).not.toContain('Unsaved changes');
    expect(button('Save').disabled).toBe(true);
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(1);
  });

  it('without an editor name marks edits unsaved but sends nothing', async () => {
    vi.useFakeTimers();
    appStore.setState({ editorName: '' });
    await open();
    type(texts()[0], 'changed');
    await advance(AUTOSAVE_MS * 2);
    fireEvent.keyDown(texts()[0], { key: 's', ctrlKey: true });
    await settle();
    expect(server.changes()).toEqual([]);
    expect(footer()).toContain('Unsaved changes');
  });
});

describe('naming a voice everywhere', () => {
  const RENAME = 'POST /api/editorial/segments/s1/rename-speaker';
  const speakers = () => screen.getAllByLabelText<HTMLInputElement>('Speaker');
  const THREE = [...ROWS, { start: 9, end: 12, speaker: 'SPEAKER_01', text: 'Next item' }];

  beforeEach(() => {
    server.routes[SEGMENTS] = [segment({ transcript_segments: structuredClone(THREE) })];
    server.routes[RENAME] = { ok: true, segments: ['s1', 's4'], rows: 3, profile: { id: 7, name: 'Bob' } };
  });

  it('offers to name the voice of a retyped label, learns it if asked, and names its rows here too', async () => {
    vi.useFakeTimers();
    await open();
    expect(screen.queryByRole('button', { name: 'Name everywhere' })).toBeNull();
    type(speakers()[0], ' Bob ');
    // Only the retyped row offers it; typed back to its label, it offers nothing.
    expect(screen.getAllByRole('button', { name: 'Name everywhere' })).toHaveLength(1);
    fireEvent.click(button('Name everywhere'));
    fireEvent.click(screen.getByLabelText('Learn this voice as Bob for later meetings'));
    fireEvent.click(button('Apply'));
    await settle();
    expect(server.changes().filter((r) => r.path.endsWith('/rename-speaker'))).toEqual([
      {
        method: 'POST',
        path: '/api/editorial/segments/s1/rename-speaker',
        body: { editor_name: 'Ann', speaker: 'SPEAKER_01', name: 'Bob', enroll: true },
      },
    ]);
    expect(speakers().map((f) => f.value)).toEqual(['Bob', 'SPEAKER_02', 'Bob']);
    expect(screen.getByRole('status').textContent).toBe(
      'SPEAKER_01 is now "Bob" in 2 segments not reviewed yet and in the document\'s later segments. ' +
        'The server will recognise the voice in later meetings.',
    );
    expect(screen.queryByRole('button', { name: 'Name everywhere' })).toBeNull();
    // The rows here may hold edits of their own: they are saved as usual, with the name.
    await advance(AUTOSAVE_MS);
    expect(sentRows(saves()[0]).map((r) => (r as { speaker: string }).speaker)).toEqual(['Bob', 'SPEAKER_02', 'Bob']);
    type(speakers()[1], 'SPEAKER_02');
    expect(screen.queryByRole('button', { name: 'Name everywhere' })).toBeNull();
  });

  it('shows a refusal in place and leaves the rows as they were', async () => {
    server.routes[RENAME] = () => {
      throw new ApiError('Segment is claimed by Bo', 403);
    };
    await open();
    type(speakers()[0], 'Bob');
    fireEvent.click(button('Name everywhere'));
    fireEvent.click(button('Apply'));
    await settle();
    expect(
      within(screen.getByRole('group', { name: 'Name this voice everywhere' })).getByRole('alert').textContent,
    ).toBe('Segment is claimed by Bo');
    expect(speakers().map((f) => f.value)).toEqual(['Bob', 'SPEAKER_02', 'SPEAKER_01']);
    expect(server.changes().find((r) => r.path.endsWith('/rename-speaker'))?.body).toMatchObject({ enroll: false });
  });
});

describe('keys', () => {
  it("Ctrl+S saves from a text area, also with nothing changed; Space stays the text area's", async () => {
    await open();
    const area = texts()[0];
    expect(fireEvent.keyDown(area, { key: ' ' })).toBe(true);
    expect(fireEvent.keyDown(area, { key: 's', ctrlKey: true })).toBe(false);
    await settle();
    expect(saves()).toHaveLength(1);
    expect(fireEvent.keyDown(document.body, { key: ' ' })).toBe(false);
  });

  it("uses the editor's stored keys, names them in the hint line, and keeps the defaults for the rest", async () => {
    server.routes[HOTKEYS] = { config: { ...DEFAULT_KEYS, save: 'alt+w', play_pause: 'ctrl+' }, is_default: false };
    await open();
    expect(screen.getByTestId('key-hint').textContent).toBe('Space=play/pause | F3=rewind | F4=forward | Alt+W=save');
    expect(fireEvent.keyDown(document.body, { key: 's', ctrlKey: true })).toBe(true);
    expect(fireEvent.keyDown(document.body, { key: 'w', altKey: true })).toBe(false);
    await settle();
    expect(saves()).toHaveLength(1);
  });

  it('keeps the default keys when the stored ones cannot be loaded', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    delete server.routes[HOTKEYS];
    await open();
    expect(screen.getByTestId('key-hint').textContent).toBe('Space=play/pause | F3=rewind | F4=forward | Ctrl+S=save');
    expect(screen.getByTitle('Rewind 5s (F3)')).toBeTruthy();
  });
});

describe('submitting', () => {
  it('sends the rows, says so, and returns to the workspace 1.5 s later', async () => {
    vi.useFakeTimers();
    const { memory } = await open();
    type(texts()[1], 'Thank you, chair.');
    fireEvent.click(button('Submit Review'));
    await settle();
    const submitted = server.sent.filter((r) => r.path.endsWith('/submit-review'));
    expect(sentRows(submitted[0])[1]).toMatchObject({ text: 'Thank you, chair.' });
    expect(screen.getByText('Review submitted successfully!')).toBeTruthy();
    expect(footer()).not.toContain('Unsaved changes');
    await advance(SUBMIT_RETURN_MS - 1);
    expect(screen.queryByText('workspace')).toBeNull();
    await advance(1);
    expect(screen.getByText('workspace')).toBeTruthy();
    expect(memory.history?.at(-1)).toBe('/editorial/d1');
  });

  it.each([
    [
      "the server's message",
      () => {
        throw new ApiError('Segment is claimed by Bo', 403);
      },
      'Segment is claimed by Bo',
    ],
    [
      'its own text where the failure has none',
      () => {
        throw new Error('');
      },
      'Submit failed',
    ],
  ])('shows %s when refused, and stays', async (_, answer, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    server.routes[SUBMIT] = answer;
    await open();
    fireEvent.click(button('Submit Review'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(button('Submit Review').disabled).toBe(false);
    expect(texts()).toHaveLength(2);
  });
});

describe('edits are never lost', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

  it('keeps the edits of a failed autosave, says so, and sends them by itself once the server is back', async () => {
    vi.useFakeTimers();
    server.routes[SAVE] = () => {
      throw new TypeError('Failed to fetch');
    };
    await open();
    type(texts()[0], 'Good evening, everyone.');
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(1);
    expect(texts()[0].value).toBe('Good evening, everyone.');
    expect(footer()).toContain('Unsaved changes');
    expect(screen.getByTestId('save-failure').textContent).toBe('Not saved — will retry: Failed to fetch');
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(2);
    server.routes[SAVE] = {};
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(3);
    expect(sentRows(saves()[2])[0]).toMatchObject({ text: 'Good evening, everyone.', confidence: 0.9 });
    expect(footer()).toContain('All changes saved');
    expect(screen.queryByTestId('save-failure')).toBeNull();
  });

  it('shows a refused manual save, keeps the edits, and leaves the next try to the next change', async () => {
    vi.useFakeTimers();
    server.routes[SAVE] = () => {
      throw new ApiError('Segment is claimed by Bo', 403);
    };
    await open();
    type(texts()[0], 'mine');
    fireEvent.click(button('Save'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Segment is claimed by Bo');
    expect(screen.getByTestId('save-failure').textContent).toBe('Not saved: Segment is claimed by Bo');
    expect(button('Save').disabled).toBe(false);
    await advance(AUTOSAVE_MS * 3);
    expect(saves()).toHaveLength(1);
    type(texts()[0], 'mine!');
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(2);
  });

  it('sends one save at a time, and an edit made while one is on its way stays unsaved after it', async () => {
    vi.useFakeTimers();
    let answer: () => void = () => {};
    server.routes[SAVE] = () => new Promise<void>((resolve) => (answer = resolve));
    await open();
    type(texts()[0], 'first');
    fireEvent.click(button('Save'));
    await settle();
    type(texts()[0], 'second');
    fireEvent.keyDown(document.body, { key: 's', ctrlKey: true });
    await advance(AUTOSAVE_MS);
    expect(saves()).toHaveLength(1);
    answer();
    await settle();
    expect(saves()).toHaveLength(2);
    expect(sentRows(saves()[1])[0]).toMatchObject({ text: 'second' });
    type(texts()[0], 'third');
    answer();
    await settle();
    expect(footer()).toContain('Unsaved changes');
    await advance(AUTOSAVE_MS);
    answer();
    await settle();
    expect(saves().map((r) => (sentRows(r)[0] as { text: string }).text)).toEqual(['first', 'second', 'third']);
    expect(footer()).toContain('All changes saved');
  });

  it('asks before leaving with unsaved edits, and not after they are saved', async () => {
    const confirm = stubConfirm(false);
    const { memory } = await open();
    type(texts()[0], 'unsaved');
    fireEvent.click(button('Back'));
    expect(confirm).toHaveBeenCalledOnce();
    expect(confirm.mock.calls[0][0]).toMatch(/not saved/);
    expect(screen.getByText('Transcript (2 segments)')).toBeTruthy();
    expect(new Event('beforeunload', { cancelable: true })).toSatisfy((e: Event) => !window.dispatchEvent(e));

    confirm.mockReturnValue(true);
    fireEvent.click(button('Back'));
    expect(screen.getByText('workspace')).toBeTruthy();
    expect(memory.history?.at(-1)).toBe('/editorial/d1');
    expect(window.dispatchEvent(new Event('beforeunload', { cancelable: true }))).toBe(true);
  });

  it('brings back the unsaved edits of an editor the frame closed (server away), and saves them', async () => {
    vi.useFakeTimers();
    server.routes[SAVE] = () => {
      throw new TypeError('Failed to fetch');
    };
    await open();
    type(texts()[0], 'kept through the disconnect');
    await advance(AUTOSAVE_MS);
    cleanup();
    server.routes[SAVE] = {};
    await open();
    expect(texts()[0].value).toBe('kept through the disconnect');
    expect(footer()).toContain('Unsaved changes');
    await advance(AUTOSAVE_MS);
    expect(sentRows(saves()[1])[0]).toMatchObject({ text: 'kept through the disconnect', confidence: 0.9 });
    expect(footer()).toContain('All changes saved');
  });

  it('brings no kept edits into a segment that has become read-only meanwhile', async () => {
    await open();
    type(texts()[0], 'kept, but too late');
    cleanup();
    server.routes[SEGMENTS] = [segment({ status: 'reviewed', reviewed_by: 'Bo' })];
    await open();
    expect(texts()[0].value).toBe('Good evening everyone');
    const confirm = stubConfirm(false);
    fireEvent.click(button('Back'));
    expect(confirm).not.toHaveBeenCalled();
    expect(screen.getByText('workspace')).toBeTruthy();
  });

  it('drops the edits the user agreed to leave behind', async () => {
    stubConfirm(true);
    await open();
    type(texts()[0], 'thrown away');
    fireEvent.click(button('Back'));
    cleanup();
    await open();
    expect(texts()[0].value).toBe('Good evening everyone');
    expect(footer()).not.toContain('Unsaved changes');
  });

  it('leaves without asking once everything is saved', async () => {
    const confirm = stubConfirm(false);
    await open();
    type(texts()[0], 'saved');
    fireEvent.click(button('Save'));
    await settle();
    fireEvent.click(button('Back'));
    expect(confirm).not.toHaveBeenCalled();
    expect(screen.getByText('workspace')).toBeTruthy();
  });
});

describe('panels', () => {
  it('shows the index panel in a column of its own, and no annotation timeline without a video', async () => {
    server.routes['GET /api/index-points?document_id=d1'] = [
      {
        id: 'p1',
        document_id: 'd1',
        category: 'motion',
        label: 'Budget motion',
        video_timestamp: 83.6,
        created_by: 'Bo',
      },
    ];
    server.routes['GET /api/annotations?document_id=d1'] = [];
    await open();
    const index = button('Index');
    fireEvent.click(index);
    await settle();
    expect(index.getAttribute('aria-pressed')).toBe('true');
    expect(index.className).toContain('border-primary-500');
    expect(screen.getByTestId('index-point').textContent).toContain('Budget motion');
    fireEvent.click(button('Annotations'));
    await settle();
    expect(button('Annotations').getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByTestId('annotation-timeline')).toBeNull();
    fireEvent.click(index);
    expect(screen.queryByTestId('index-points-panel')).toBeNull();
  });
});
