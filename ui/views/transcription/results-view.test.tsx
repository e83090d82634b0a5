import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { render } from 'preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiClient } from '../../client/api-client';
import { SPEAKER_PALETTE } from '../../frame/format';
import { appStore, initialFields } from '../../store/app-store';
import { Route, renderAt, settle } from '../../test-support/render';
import { ResultsView } from './results-view';
import { job, profile, result, segment } from './test-support';
import { COPIED_MS } from './transcript-view';
import type { JobResult } from './types';

let clipboard: string[];
let requests: { path: string; method?: string; body?: string }[];

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://127.0.0.1:1');
  clipboard = [];
  Object.defineProperty(navigator, 'clipboard', {
    value: { writeText: vi.fn(async (text: string) => void clipboard.push(text)) },
    configurable: true,
  });
  requests = [];
  // Speaker operations reach the server through request; profiles come back from the store's list.
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    requests.push({ path, method: options?.method, body: options?.body });
    return path === '/api/speakers/profiles' ? [] : undefined;
  });
  vi.spyOn(api, 'getJobResult').mockRejectedValue(new Error('not in this test'));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function cache(jobId: string, value: JobResult) {
  appStore.setState({ results: Object.assign(Object.create(null), appStore.getState().results, { [jobId]: value }) });
}

function showJob(jobId: string) {
  return renderAt(
    `/results/${jobId}`,
    <>
      <Route path="/results">
        <ResultsView />
      </Route>
      <Route path="/results/:jobId">
        <ResultsView />
      </Route>
    </>,
  );
}

const enrolRequests = () => requests.filter((r) => r.path.endsWith('/enroll'));
const rows = () => screen.queryAllByTestId('segment-row');
const filter = (text: string) =>
  fireEvent.input(screen.getByPlaceholderText('Search transcript...'), { target: { value: text } });

const MEETING = result({
  duration: 3725.9,
  segments: [
    segment(0, 'SPEAKER_00', 'Good morning everyone'),
    segment(65.25, 'SPEAKER_01', 'The budget <i>passes</i>'),
    segment(70, 'SPEAKER_00', 'Thank you, Alice'),
  ],
  speakers: ['SPEAKER_00', 'SPEAKER_01'],
  speaker_matches: { SPEAKER_00: 'Alice' },
  output_files: { srt: 'meeting.srt', json: 'meeting.json', txt: 'meeting.txt' },
});

describe('picker', () => {
  it('lists completed jobs only and opens one', () => {
    appStore.setState({
      jobs: [
        job('a', { status: 'complete', original_filename: 'council.mp4', model: 'small' }),
        job('b', { status: 'processing' }),
      ],
    });
    const { memory } = renderAt(
      '/results',
      <Route path="/results">
        <ResultsView />
      </Route>,
    );
    const list = screen.getAllByTestId('result-row');
    expect(list).toHaveLength(1);
    expect(list[0].textContent).toContain('council.mp4');
    expect(list[0].textContent).toContain('small · just now');
    fireEvent.click(list[0]);
    expect(memory.history?.at(-1)).toBe('/results/a');
  });

  it('says so when nothing is complete', () => {
    renderAt(
      '/results',
      <Route path="/results">
        <ResultsView />
      </Route>,
    );
    expect(screen.getByText('No completed transcriptions yet')).toBeTruthy();
  });
});

describe('transcript', () => {
  it('shows the summary, names from matches beside their labels, and server text as text', () => {
    appStore.setState({ jobs: [job('j', { status: 'complete', original_filename: 'council.mp4' })] });
    cache('j', MEETING);
    showJob('j');
    expect(screen.getByTestId('transcript-title').textContent).toBe('council.mp4');
    expect(screen.getByTestId('transcript-summary').textContent).toBe('1:02:05 · 3 segments · 2 speakers');
    const chips = screen.getAllByTestId('speaker-chip');
    expect(chips.map((c) => c.textContent)).toEqual(['AliceSPEAKER_00', 'SPEAKER_01']);
    expect(rows()[1].textContent).toContain('00:01:05.250');
    expect(screen.getByText('The budget <i>passes</i>')).toBeTruthy();
  });

  it('shows the matched names in its first frame, never the raw labels first', () => {
    cache('j', MEETING);
    const host = document.body.appendChild(document.createElement('div'));
    // Without act the effects wait for a frame: what is in the page now is that first frame.
    render(<ResultsView jobId="j" />, host);
    const chips = Array.from(host.querySelectorAll('[data-testid="speaker-chip"]'), (c) => c.textContent);
    expect(chips).toEqual(['AliceSPEAKER_00', 'SPEAKER_01']);
    expect(host.querySelector('[data-testid="segment-row"]')?.textContent).toContain('Alice');
    render(null, host);
    host.remove();
  });

  it('loads a missing result once, and shows a failed load with its message', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.mocked(api.getJobResult).mockRejectedValue(new Error('HTTP 404'));
    showJob('gone');
    expect(screen.getByText('Loading...')).toBeTruthy();
    expect(screen.getByTestId('transcript-title').textContent).toBe('');
    await settle();
    expect(api.getJobResult).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Failed to load result')).toBeTruthy();
    expect(screen.getByText('HTTP 404')).toBeTruthy();
    expect(screen.getByTestId('transcript-summary').textContent).toBe('0:00 · 0 segments · 0 speakers');
    expect(screen.queryByTestId('speaker-chips')).toBeNull();
    expect(screen.queryAllByTestId('download-button')).toHaveLength(0);
    fireEvent.click(screen.getByText('Copy'));
    expect(clipboard).toEqual(['']);
  });

  it('gives each label its palette colour by position; the ninth shares the first, unknown labels get blue', () => {
    const labels = Array.from({ length: 9 }, (_, i) => `S${i}`);
    cache(
      'j',
      result({
        speakers: labels,
        segments: [segment(0, 'S8', 'ninth'), segment(1, 'nobody', 'stray'), segment(2, 'S1', 'second')],
      }),
    );
    showJob('j');
    const chips = screen.getAllByTestId('speaker-chip');
    expect(chips[8].style.background).toBe(chips[0].style.background);
    expect(chips[1].style.color).not.toBe(chips[0].style.color);
    const badge = (i: number) => rows()[i].querySelector('span + span') as HTMLElement;
    expect(badge(1).style.borderColor).toBe(chips[0].style.borderColor);
    expect(badge(2).style.background).toBe(chips[1].style.background);
    expect(SPEAKER_PALETTE).toHaveLength(8);
  });

  it('offers one download per output file in map order, none for an empty map, and shows a failed one', async () => {
    const download = vi.spyOn(api, 'downloadFile').mockRejectedValue(new Error('Download failed: HTTP 500'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    cache('j', MEETING);
    cache('k', result({ segments: [segment(0, 'A', 'x')] }));
    const view = showJob('j');
    const buttons = screen.getAllByTestId('download-button');
    expect(buttons.map((b) => b.textContent)).toEqual(['.srt', '.json', '.txt']);
    fireEvent.click(buttons[0]);
    await settle();
    expect(download).toHaveBeenCalledWith('j', 'meeting.srt');
    expect(logged).toHaveBeenCalledWith('Download failed:', expect.any(Error));
    // The user is told, in the view.
    expect(screen.getByRole('alert').textContent).toBe('Could not download meeting.srtDownload failed: HTTP 500');
    download.mockResolvedValue();
    fireEvent.click(buttons[1]);
    expect(screen.queryByRole('alert')).toBeNull();
    view.unmount();
    showJob('k');
    expect(screen.queryAllByTestId('download-button')).toHaveLength(0);
  });
});

describe('filter', () => {
  it.each([
    ['', 3],
    ['speaker_01', 1],
    ['SPEAKER_0', 3],
    ['alice', 1], // the name, not the label: only the segment whose text holds it
    ['GOOD', 1],
    ['nothing like this', 0],
  ])('%j shows %i rows', (text, count) => {
    cache('j', MEETING);
    showJob('j');
    filter(text);
    expect(rows()).toHaveLength(count);
  });

  it('narrows and widens again as the user types and deletes', () => {
    cache('j', MEETING);
    showJob('j');
    for (const [text, count] of [
      ['t', 2],
      ['th', 2],
      ['the', 1],
      ['th', 2],
      ['t', 2],
      ['', 3],
    ] as const) {
      filter(text);
      expect(rows()).toHaveLength(count);
    }
  });
});

describe('copy', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('writes every segment with display names, whatever the filter, and shows "Copied" for 2 s', async () => {
    cache('j', MEETING);
    showJob('j');
    filter('budget');
    fireEvent.click(screen.getByText('Copy'));
    expect(clipboard).toEqual([
      '[00:00:00.000] Alice: Good morning everyone\n[00:01:05.250] SPEAKER_01: The budget <i>passes</i>\n[00:01:10.000] Alice: Thank you, Alice',
    ]);
    expect(screen.getByText('Copied')).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(COPIED_MS - 1));
    expect(screen.getByText('Copied')).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('Copied')).toBeNull();
    expect(screen.getByText('Copy')).toBeTruthy();
  });

  it('shows "Copied" even when the clipboard refuses', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: () => Promise.reject(new Error('denied')) },
      configurable: true,
    });
    cache('j', MEETING);
    showJob('j');
    fireEvent.click(screen.getByText('Copy'));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByText('Copied')).toBeTruthy();
  });
});

describe('saving a voice profile', () => {
  // An enrolment loads the job's result again.
  beforeEach(() => void vi.mocked(api.getJobResult).mockResolvedValue(MEETING));
  function openPanel(label: string) {
    const chip = screen.getAllByTestId('speaker-chip').find((c) => c.textContent?.includes(label))!;
    fireEvent.click(within(chip.parentElement!).getByTitle('Save voice profile'));
    return screen.getByPlaceholderText('Name (e.g. Alice)') as HTMLInputElement;
  }
  const type = (field: HTMLInputElement, text: string) => fireEvent.input(field, { target: { value: text } });
  const save = () => screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;

  it.each([
    ['a name of exactly 100 characters is sent', 'x'.repeat(100), true],
    ['surrounding spaces do not count', `  ${'y'.repeat(100)}  `, true],
    ['101 characters are refused', 'z'.repeat(101), false],
  ])('%s', async (_, name, sent) => {
    cache('j', MEETING);
    showJob('j');
    const field = openPanel('SPEAKER_01');
    type(field, name);
    fireEvent.click(save());
    await settle();
    if (sent) {
      expect(JSON.parse(enrolRequests()[0].body!)).toEqual({
        job_id: 'j',
        speaker_label: 'SPEAKER_01',
        name: name.trim(),
      });
      expect(screen.queryByTestId('voice-panel')).toBeNull();
    } else {
      expect(enrolRequests()).toHaveLength(0);
      expect(screen.getByText('Name must be 100 characters or less')).toBeTruthy();
    }
  });

  it('keeps Save disabled for spaces only, and Enter then sends nothing', async () => {
    cache('j', MEETING);
    showJob('j');
    const field = openPanel('SPEAKER_01');
    expect(document.activeElement).toBe(field);
    type(field, '   ');
    expect(save().disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(enrolRequests()).toHaveLength(0);
  });

  it('after success shows the name beside the label, refreshes profiles and suggests the name next time', async () => {
    cache('j', MEETING);
    showJob('j');
    vi.mocked(api.request).mockImplementation(async (path, options) => {
      requests.push({ path, method: options?.method, body: options?.body });
      return path === '/api/speakers/profiles' ? [profile('p1', { name: 'Bob Builder' })] : undefined;
    });
    const field = openPanel('SPEAKER_01');
    type(field, ' Bob Builder ');
    fireEvent.keyDown(field, { key: 'Enter' });
    await settle();
    expect(enrolRequests()).toHaveLength(1);
    expect(requests.some((r) => r.path === '/api/speakers/profiles')).toBe(true);
    expect(screen.queryByTestId('voice-panel')).toBeNull();
    expect(screen.getAllByTestId('speaker-chip')[1].textContent).toBe('Bob BuilderSPEAKER_01');
    expect(rows()[1].textContent).toContain('Bob Builder');
    // Filtering by the raw label still finds the renamed speaker's lines.
    filter('speaker_01');
    expect(rows()).toHaveLength(1);

    const again = openPanel('SPEAKER_00');
    expect(again.value).toBe('Alice');
    type(again, 'bo');
    expect(screen.getByRole('listbox').textContent).toBe('Bob Builder');
  });

  it('loads the result again after an enrolment, so the name is there when the transcript is reopened', async () => {
    cache('j', MEETING);
    vi.mocked(api.getJobResult).mockResolvedValue({
      ...MEETING,
      speaker_matches: { SPEAKER_00: 'Alice', SPEAKER_01: 'Bob' },
    });
    showJob('j');
    const field = openPanel('SPEAKER_01');
    type(field, 'Bob');
    fireEvent.click(save());
    await settle();
    expect(api.getJobResult).toHaveBeenCalledWith('j');
    cleanup();
    showJob('j');
    expect(screen.getAllByTestId('speaker-chip').map((c) => c.textContent)).toEqual([
      'AliceSPEAKER_00',
      'BobSPEAKER_01',
    ]);
  });

  it('keeps the panel and the typed name on a refusal, with the server message or "Enrollment failed"', async () => {
    cache('j', MEETING);
    showJob('j');
    vi.mocked(api.request).mockRejectedValueOnce(new Error('Speaker has no usable audio'));
    const field = openPanel('SPEAKER_01');
    type(field, 'Carol');
    fireEvent.click(save());
    await settle();
    expect(screen.getByText('Speaker has no usable audio')).toBeTruthy();
    expect((screen.getByPlaceholderText('Name (e.g. Alice)') as HTMLInputElement).value).toBe('Carol');
    vi.mocked(api.request).mockRejectedValueOnce({});
    fireEvent.click(save());
    await settle();
    expect(screen.getByText('Enrollment failed')).toBeTruthy();
    expect(screen.getAllByTestId('speaker-chip')[1].textContent).toBe('SPEAKER_01');
  });

  it('suggests at most five matching profile names and closes the list on a press outside', () => {
    appStore.setState({
      profiles: ['Ann', 'Anna', 'Joanne', 'Hannah', 'Dan', 'Annette', 'Bob'].map((name, i) =>
        profile(`p${i}`, { name }),
      ),
    });
    cache('j', MEETING);
    showJob('j');
    const field = openPanel('SPEAKER_01');
    expect(
      within(screen.getByRole('listbox'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Ann', 'Anna', 'Joanne', 'Hannah', 'Dan']);
    type(field, 'ANN');
    expect(
      within(screen.getByRole('listbox'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Ann', 'Anna', 'Joanne', 'Hannah', 'Annette']);
    fireEvent.mouseDown(field);
    expect(screen.queryByRole('listbox')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.focus(field);
    fireEvent.click(within(screen.getByRole('listbox')).getByText('Annette'));
    expect(field.value).toBe('Annette');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('by keyboard: the arrows point at a suggestion, Enter takes it, Escape closes the list and then the panel', () => {
    appStore.setState({ profiles: ['Ann', 'Anna', 'Joanne'].map((name, i) => profile(`p${i}`, { name })) });
    cache('j', MEETING);
    showJob('j');
    const field = openPanel('SPEAKER_01');
    type(field, 'ann');
    const key = (k: string) => fireEvent.keyDown(field, { key: k });
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    const pointed = screen.getByRole('option', { selected: true });
    expect(pointed.textContent).toBe('Ann');
    expect(field.getAttribute('aria-activedescendant')).toBe(pointed.id);
    key('ArrowUp');
    key('Enter');
    expect(field.value).toBe('Joanne');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(enrolRequests()).toEqual([]);

    type(field, 'an');
    expect(screen.getByRole('listbox')).toBeTruthy();
    key('Escape');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByTestId('voice-panel')).toBeTruthy();
    key('Escape');
    expect(screen.queryByTestId('voice-panel')).toBeNull();
  });

  it('the chip button toggles the panel; Cancel closes it and clears the error', () => {
    cache('j', MEETING);
    showJob('j');
    const field = openPanel('SPEAKER_01');
    type(field, 'q'.repeat(101));
    fireEvent.click(save());
    expect(screen.getByText('Name must be 100 characters or less')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    expect(screen.queryByTestId('voice-panel')).toBeNull();
    openPanel('SPEAKER_01');
    expect(screen.queryByText('Name must be 100 characters or less')).toBeNull();
    fireEvent.click(screen.getAllByTitle('Save voice profile')[1]);
    expect(screen.queryByTestId('voice-panel')).toBeNull();
  });
});

describe('long transcripts', () => {
  it('draws only a window of ten thousand rows, and the filter works over all of them', () => {
    const segments = Array.from({ length: 10_000 }, (_, i) =>
      segment(i * 2, `SPEAKER_0${i % 3}`, `utterance number ${i}`),
    );
    cache('big', result({ segments, speakers: ['SPEAKER_00', 'SPEAKER_01', 'SPEAKER_02'] }));
    showJob('big');
    const drawn = rows().length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(200);
    expect(screen.getByTestId('transcript-rows').getAttribute('data-rows')).toBe('10000');
    filter('number 9999');
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining('utterance number 9999')]);
    filter('speaker_02');
    expect(screen.getByTestId('transcript-rows').getAttribute('data-rows')).toBe('3333');
  });
});

describe('a job of another server', () => {
  it('is loaded, downloaded and enrolled on its own server, apart from the connected server’s job of the same id', async () => {
    appStore.setState({
      serverUrl: 'http://127.0.0.1:1',
      servers: [{ id: 'b', name: 'Server B', url: 'http://127.0.0.1:2', enabled: true, priority: 1 }],
      jobs: [
        job('1', { status: 'complete', original_filename: 'here.wav' }),
        job('1', { status: 'complete', original_filename: 'there.wav', _server: 'b' }),
      ],
    });
    cache('1', result({ segments: [segment(0, 'S0', 'said here')], speakers: ['S0'] }));
    const asked: [string, string][] = [];
    vi.spyOn(ApiClient.prototype, 'getJobResult').mockImplementation(async function (this: ApiClient, id) {
      asked.push([this.baseUrl, id]);
      return result({
        segments: [segment(0, 'S0', 'said there')],
        speakers: ['S0'],
        output_files: { srt: 'there.srt' },
      });
    });
    const downloads: [string, string, string][] = [];
    vi.spyOn(ApiClient.prototype, 'downloadFile').mockImplementation(async function (this: ApiClient, id, name) {
      downloads.push([this.baseUrl, id, name]);
    });
    const sent: [string, string][] = [];
    vi.spyOn(ApiClient.prototype, 'request').mockImplementation(async function (this: ApiClient, path) {
      sent.push([this.baseUrl, path]);
      return undefined;
    });

    renderAt(
      '/results/b/1',
      <Route path="/results/:serverId/:jobId">
        <ResultsView />
      </Route>,
    );
    await settle();
    expect(asked).toEqual([['http://127.0.0.1:2', '1']]);
    expect(screen.getByTestId('transcript-title').textContent).toBe('there.wav');
    expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining('said there')]);

    fireEvent.click(screen.getByTestId('download-button'));
    await settle();
    expect(downloads).toEqual([['http://127.0.0.1:2', '1', 'there.srt']]);

    fireEvent.click(screen.getByTitle('Save voice profile'));
    fireEvent.input(screen.getByPlaceholderText('Name (e.g. Alice)'), { target: { value: 'Dana' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await settle();
    expect(sent.filter(([, path]) => path.endsWith('/enroll'))).toEqual([
      ['http://127.0.0.1:2', '/api/speakers/profiles/enroll'],
    ]);
  });
});
