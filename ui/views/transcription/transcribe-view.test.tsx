import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiClient } from '../../client/api-client';
import { normalizeJob, type Job, type JobOptions, type ModelInfo } from '../../client/types';
import { appStore, initialFields } from '../../store/app-store';
import { Route, fakeFile, renderAt, settle, stubConfirm } from '../../test-support/render';
import { UPLOAD_LIMIT, buildJobOptions, modelChoices, parseSpeakerCount } from './job-options';
import { fakeChannels, job } from './test-support';
import { TranscribeView } from './transcribe-view';
import { AFTER_END_MS, BUSY_REFRESH_MS, IDLE_REFRESH_MS } from './use-job-watch';

let serverJobs: Job[];
let submitted: { file: File; options: JobOptions }[];

beforeEach(() => {
  appStore.setState(initialFields());
  api.configure('http://127.0.0.1:1');
  serverJobs = [];
  submitted = [];
  vi.spyOn(api, 'listJobs').mockImplementation(async () => serverJobs);
  vi.spyOn(api, 'submitJob').mockImplementation(async (file, options) => {
    submitted.push({ file, options: options ?? {} });
    return job('new');
  });
  vi.spyOn(api, 'deleteJob').mockResolvedValue(undefined);
  vi.spyOn(api, 'getJobResult').mockResolvedValue({ duration: 1, segments: [], speakers: [] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function show(jobs: Job[] = []) {
  appStore.setState({ jobs });
  return renderAt(
    '/',
    <Route path="/">
      <TranscribeView />
    </Route>,
  );
}

/** Runs timers and the promises they start, inside act so effects are flushed. */
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function pick(files: File[]) {
  const input = screen.getByTestId('file-input') as HTMLInputElement;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  fireEvent.change(input);
  await settle();
}

describe('options of a new job', () => {
  it.each<[string, Partial<Parameters<typeof buildJobOptions>[0]>, JobOptions]>([
    [
      'empty language and count are left out',
      {},
      { model: 'base', diarize: true, output_formats: ['json', 'txt', 'srt'] },
    ],
    [
      'language, count and template are sent when set',
      { language: 'de', speakerCount: 3, nameTemplate: '{original}-{date}' },
      {
        model: 'base',
        diarize: true,
        language: 'de',
        num_speakers: 3,
        output_formats: ['json', 'txt', 'srt'],
        output_name_template: '{original}-{date}',
      },
    ],
    [
      'diarize off is still sent',
      { diarize: false },
      { model: 'base', diarize: false, output_formats: ['json', 'txt', 'srt'] },
    ],
  ])('%s', (_, panel, expected) => {
    const options = buildJobOptions(
      { model: 'base', diarize: true, language: '', speakerCount: null, nameTemplate: '', ...panel },
      ['json', 'txt', 'srt'],
    );
    expect(options).toStrictEqual(expected);
  });

  it.each([
    ['2.7', 2],
    ['1', 1],
    ['25', 25],
    ['', null],
  ])('speaker entry %j counts as %j', (entry, count) => {
    expect(parseSpeakerCount(entry)).toBe(count);
  });

  it('sends what the panel holds, with the output formats of Settings at upload time', async () => {
    appStore.setState({ defaultModel: 'small', defaultLanguage: 'fr', defaultDiarize: false });
    show();
    fireEvent.click(screen.getByRole('button', { name: /Processing Options/ }));
    fireEvent.input(screen.getByPlaceholderText('{original}'), { target: { value: '{original}_{seq:03d}' } });
    const count = screen
      .getAllByPlaceholderText('Auto-detect')
      .find((el) => (el as HTMLInputElement).type === 'number')!;
    fireEvent.input(count, { target: { value: '2.7' } });
    fireEvent.input(screen.getAllByPlaceholderText('Auto-detect')[0], { target: { value: '' } });
    appStore.setState({ defaultOutputFormats: ['srt', 'docx'] });
    await pick([fakeFile('a.wav', 10)]);
    expect(submitted.map((s) => s.options)).toStrictEqual([
      {
        model: 'small',
        diarize: false,
        num_speakers: 2,
        output_formats: ['srt', 'docx'],
        output_name_template: '{original}_{seq:03d}',
      },
    ]);
    expect(
      screen.getByText('Variables: {original}, {date}, {time}, {seq:03d}, {model}, {speakers}, {job_id}'),
    ).toBeTruthy();
  });
});

describe('model choices', () => {
  const m = (name: string, downloaded: boolean): ModelInfo => ({ name, downloaded });

  it('offers the downloaded models only, or the five fixed names for an empty list', () => {
    expect(modelChoices([m('tiny', false), m('base', true), m('small', true), m('large-v3', false)])).toEqual([
      'base',
      'small',
    ]);
    expect(modelChoices([])).toEqual(['tiny', 'base', 'small', 'medium', 'large-v3']);
    // Models only other servers have come after the connected server's, each once.
    expect(modelChoices([m('base', true), m('tiny', false)], ['large-v3', 'base', 'tiny'])).toEqual([
      'base',
      'large-v3',
      'tiny',
    ]);
    expect(modelChoices([], ['en-us'])).toEqual(['en-us']);
  });

  it("preselects the server's first downloaded model for a default it lacks, and sends what is shown", async () => {
    appStore.setState({ defaultModel: 'base', models: [m('en-us-big', false), m('en-us', true), m('fr', true)] });
    show();
    fireEvent.click(screen.getByRole('button', { name: /Processing Options/ }));
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    const offered = within(select)
      .getAllByRole('option')
      .filter((o) => (o as HTMLOptionElement).value !== '');
    expect(offered.map((o) => o.textContent)).toEqual(['en-us', 'fr']);
    expect(select.value).toBe('en-us');
    await pick([fakeFile('one.wav', 1)]);
    expect(submitted[0].options.model).toBe('en-us');
    fireEvent.change(select, { target: { value: 'fr' } });
    await pick([fakeFile('two.wav', 1)]);
    expect(submitted[1].options.model).toBe('fr');
  });

  it('keeps a default the server offers, and the five fixed names while it lists none', async () => {
    appStore.setState({ defaultModel: 'small', models: [m('base', true), m('small', true)] });
    const view = show();
    fireEvent.click(screen.getByRole('button', { name: /Processing Options/ }));
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('small');
    view.unmount();
    appStore.setState({ defaultModel: 'base', models: [] });
    show();
    fireEvent.click(screen.getByRole('button', { name: /Processing Options/ }));
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('base');
  });
});

describe('uploading a batch', () => {
  it('skips a file over 5 GB with its message, sends the others in order and refreshes once', async () => {
    show();
    const listJobs = vi.mocked(api.listJobs);
    await pick([fakeFile('first.wav', 100), fakeFile('huge.mkv', 6 * 1024 ** 3), fakeFile('third.wav', UPLOAD_LIMIT)]);
    expect(submitted.map((s) => s.file.name)).toEqual(['first.wav', 'third.wav']);
    expect(screen.getByRole('alert').textContent).toBe('File "huge.mkv" exceeds the 5 GB limit');
    expect(listJobs).toHaveBeenCalledTimes(1);
  });

  it('refuses one byte over the limit', async () => {
    show();
    await pick([fakeFile('edge.wav', UPLOAD_LIMIT + 1)]);
    expect(submitted).toHaveLength(0);
    expect(screen.getByRole('alert').textContent).toBe('File "edge.wav" exceeds the 5 GB limit');
  });

  it('shows the last failure, logs each and goes on with the batch', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(api.submitJob)
      .mockRejectedValueOnce(new Error('Unsupported media'))
      .mockRejectedValueOnce(new Error(''))
      .mockResolvedValueOnce(job('ok'));
    show();
    await pick([fakeFile('a.wav', 1), fakeFile('b.wav', 1), fakeFile('c.wav', 1)]);
    expect(api.submitJob).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('alert').textContent).toBe('Upload failed');
    expect(logged.mock.calls.map((c) => c[0])).toEqual(['Upload failed:', 'Upload failed:']);
  });

  it('shows which file of the batch is going up and how much of it has gone', async () => {
    let release!: () => void;
    vi.mocked(api.submitJob).mockImplementation((file, _options, onProgress) => {
      onProgress?.(file.size / 4, file.size);
      return new Promise((resolve) => (release = () => resolve(job('x'))));
    });
    show();
    await pick([fakeFile('a.wav', 1024), fakeFile('b.wav', 4 * 1024 * 1024)]);
    expect(screen.getByText('Uploading...')).toBeTruthy();
    expect(screen.getByTestId('upload-progress').textContent).toContain('File 1 of 2 · 256 B / 1.0 KB · 25%');
    await act(async () => release());
    await settle();
    expect(screen.getByTestId('upload-progress').textContent).toContain('File 2 of 2 · 1.0 MB / 4.0 MB · 25%');
    await act(async () => release());
    await settle();
    expect(screen.queryByText('Uploading...')).toBeNull();
    expect(screen.getByText('Drop audio/video files here, or click to browse')).toBeTruthy();
  });

  it('uploads files handed over while the batch refreshes the list, as a batch of their own', async () => {
    let answer!: (jobs: Job[]) => void;
    vi.mocked(api.listJobs).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    show();
    await pick([fakeFile('first.wav', 1)]);
    await pick([fakeFile('late.wav', 1)]);
    expect(submitted.map((s) => s.file.name)).toEqual(['first.wav']);
    await act(async () => answer([]));
    await settle();
    expect(submitted.map((s) => s.file.name)).toEqual(['first.wav', 'late.wav']);
    expect(api.listJobs).toHaveBeenCalledTimes(2);
    expect(screen.queryByText('Uploading...')).toBeNull();
  });

  it('uploads dropped files without filtering their type', async () => {
    show();
    fireEvent.drop(screen.getByTestId('drop-zone'), { dataTransfer: { files: [fakeFile('notes.txt', 3)] } });
    await settle();
    expect(submitted.map((s) => s.file.name)).toEqual(['notes.txt']);
  });
});

describe('job queue rows', () => {
  it.each([
    [0.456, 'Extracting audio', '46%', 'Extracting audio'],
    [0.285, undefined, '29%', 'Processing...'],
    [0, '', '0%', 'Processing...'],
  ])('progress %s with message %j shows %s and %j', (progress, message, percent, text) => {
    show([job('p', { status: 'processing', progress, progress_message: message })]);
    const row = screen.getByTestId('job-row');
    expect(within(row).getByTestId('job-percent').textContent).toBe(percent);
    expect(within(row).getByText(text)).toBeTruthy();
    expect((within(row).getByTestId('job-bar') as HTMLElement).style.width).toBe(percent);
  });

  it('shows the failure of a failed job, "View results" only for a complete one, and no queue when empty', () => {
    const { unmount } = show([]);
    expect(screen.queryByText('Job Queue')).toBeNull();
    unmount();
    show([job('f', { status: 'failed', error: 'Decoder <b>exploded</b>' }), job('c', { status: 'complete' })]);
    const [failed, complete] = screen.getAllByTestId('job-row');
    expect(within(failed).getByText('Decoder <b>exploded</b>')).toBeTruthy();
    expect(within(failed).queryByTitle('View results')).toBeNull();
    expect(within(complete).getByTitle('View results')).toBeTruthy();
  });

  it('draws a job record that lacks its members', () => {
    show(
      [{ id: 'bare' }, { id: 'odd', status: 'processing', progress: null, file_size: 'big' }].map((raw) =>
        normalizeJob(raw)!,
      ),
    );
    const [bare, odd] = screen.getAllByTestId('job-row');
    expect(within(bare).getByLabelText('queued')).toBeTruthy();
    expect(bare.textContent).toContain('0 B');
    expect(within(odd).getByTestId('job-percent').textContent).toBe('0%');
    expect(within(odd).getByText('Processing...')).toBeTruthy();
  });

  it('opens the results of a complete job', () => {
    const { memory } = show([job('c1', { status: 'complete' })]);
    fireEvent.click(screen.getByTitle('View results'));
    expect(memory.history?.at(-1)).toBe('/results/c1');
  });
});

describe('deleting a job', () => {
  it('declined: nothing is sent and nothing refreshed; accepted: deleted, then refreshed even on failure', async () => {
    const confirm = stubConfirm(false);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    show([job('j1')]);
    fireEvent.click(screen.getByTitle('Delete'));
    await settle();
    expect(confirm).toHaveBeenCalledWith('Delete this job? This cannot be undone.');
    expect(api.deleteJob).not.toHaveBeenCalled();
    expect(api.listJobs).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    vi.mocked(api.deleteJob).mockRejectedValueOnce(new Error('gone'));
    fireEvent.click(screen.getByTitle('Delete'));
    await settle();
    expect(api.deleteJob).toHaveBeenCalledWith('j1');
    expect(console.error).toHaveBeenCalledWith('Delete failed:', expect.any(Error));
    expect(api.listJobs).toHaveBeenCalledTimes(1);
  });
});

describe('periodic refresh', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('ticks every 30 s when idle, every 5 s once a job is queued, and stops when the view is left', async () => {
    const listJobs = vi.mocked(api.listJobs);
    const { unmount } = show([job('done', { status: 'complete' })]);
    serverJobs = [job('done', { status: 'complete' })];
    await advance(IDLE_REFRESH_MS - 1);
    expect(listJobs).toHaveBeenCalledTimes(0);
    await advance(1);
    expect(listJobs).toHaveBeenCalledTimes(1);

    // An upload creates a queued job: the refresh after it makes the view busy.
    serverJobs = [job('new', { status: 'queued' }), ...serverJobs];
    await pick([fakeFile('a.wav', 1)]);
    expect(listJobs).toHaveBeenCalledTimes(2);
    await advance(BUSY_REFRESH_MS - 1);
    expect(listJobs).toHaveBeenCalledTimes(2);
    await advance(1);
    expect(listJobs).toHaveBeenCalledTimes(3);
    await advance(BUSY_REFRESH_MS);
    expect(listJobs).toHaveBeenCalledTimes(4);

    unmount();
    await advance(IDLE_REFRESH_MS * 2);
    expect(listJobs).toHaveBeenCalledTimes(4);
  });
});

describe('progress channel', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('follows the first processing job, moves on after a refresh, and closes when the view is left', async () => {
    const channels = fakeChannels();
    const first = job('p1', { status: 'processing', progress: 0.1 });
    const second = job('p2', { status: 'processing', progress: 0.2 });
    const { unmount } = show([job('q', { status: 'queued' }), first, second]);
    expect(channels.map((c) => c.jobId)).toEqual(['p1']);

    await act(async () => channels[0].send({ progress: 0.5, message: 'Transcribing' }));
    await act(async () => {
      vi.advanceTimersToNextFrame();
    });
    expect(appStore.getState().jobs[1]).toMatchObject({ progress: 0.5, progress_message: 'Transcribing' });
    expect(screen.getAllByTestId('job-percent')[0].textContent).toBe('50%');

    await act(async () => channels[0].send({ progress: 1, message: 'Done' }));
    serverJobs = [job('q', { status: 'queued' }), { ...first, status: 'complete', progress: 1 }, second];
    await advance(AFTER_END_MS - 1);
    expect(screen.getAllByTestId('job-percent')[0].textContent).toBe('100%');
    expect(api.listJobs).not.toHaveBeenCalled();
    expect(api.getJobResult).not.toHaveBeenCalled();
    await advance(1);
    expect(api.listJobs).toHaveBeenCalledTimes(1);
    expect(api.getJobResult).toHaveBeenCalledWith('p1');
    await settle();
    expect(appStore.getState().results['p1']).toBeDefined();
    expect(channels.map((c) => [c.jobId, c.closed])).toEqual([
      ['p1', true],
      ['p2', false],
    ]);

    unmount();
    expect(channels[1].closed).toBe(true);
  });

  it('a flood of progress messages reaches the store once per frame, as what they add up to', async () => {
    const channels = fakeChannels();
    show([job('p1', { status: 'processing', progress: 0.1 })]);
    const updates = vi.spyOn(appStore.getState(), 'updateJob');
    await act(async () => {
      for (let i = 1; i < 10_000; i++) channels[0].send({ progress: i / 10_000, message: `Step ${i}` });
      channels[0].send({ progress: 0.9999 });
    });
    expect(updates).not.toHaveBeenCalled();
    await act(async () => {
      vi.advanceTimersToNextFrame();
    });
    expect(updates).toHaveBeenCalledTimes(1);
    expect(appStore.getState().jobs[0]).toMatchObject({ progress: 0.9999, progress_message: undefined });
  });

  it('a failure message refreshes after 500 ms without loading a result', async () => {
    const channels = fakeChannels();
    show([job('p1', { status: 'processing' })]);
    await act(async () => channels[0].send({ progress: -1, message: 'Decoder failed' }));
    await advance(AFTER_END_MS);
    expect(api.listJobs).toHaveBeenCalledTimes(1);
    expect(api.getJobResult).not.toHaveBeenCalled();
  });

  it('opens no channel while the client is not configured', () => {
    const channels = fakeChannels();
    api.configure('');
    show([job('p1', { status: 'processing' })]);
    expect(channels).toHaveLength(0);
  });
});

describe('jobs of several servers', () => {
  const other = { id: 'b', name: 'Server B', url: 'http://127.0.0.1:2', enabled: true, priority: 1 };
  beforeEach(() => {
    appStore.setState({ serverUrl: 'http://127.0.0.1:1', servers: [other] });
    vi.spyOn(ApiClient.prototype, 'listJobs').mockResolvedValue([]);
  });

  it('names each job’s server, says which stopped answering, and opens another server’s job at its route', () => {
    const { memory } = show([
      job('1', { status: 'complete', original_filename: 'here.wav' }),
      job('1', { status: 'complete', original_filename: 'there.wav', _server: 'b', _unreachable: true }),
    ]);
    const [here, there] = screen.getAllByTestId('job-row');
    expect(within(here).getByTestId('job-server').textContent).toBe('127.0.0.1:1');
    expect(within(here).queryByText('server unreachable')).toBeNull();
    expect(within(there).getByTestId('job-server').textContent).toBe('Server B');
    expect(within(there).getByText('server unreachable')).toBeTruthy();
    fireEvent.click(within(there).getByTitle('View results'));
    expect(memory.history?.at(-1)).toBe('/results/b/1');
  });

  it('follows the running job of each server on that server’s channel', async () => {
    vi.useFakeTimers();
    const opened: { url: string; jobId: string; send: (m: { progress: number }) => void }[] = [];
    vi.spyOn(ApiClient.prototype, 'subscribeProgress').mockImplementation(function (
      this: ApiClient,
      jobId,
      onProgress,
    ) {
      opened.push({ url: this.baseUrl, jobId, send: onProgress });
      return () => {};
    });
    show([job('7', { status: 'processing' }), job('7', { status: 'processing', _server: 'b' })]);
    expect(opened.map((c) => [c.url, c.jobId])).toEqual([
      ['http://127.0.0.1:1', '7'],
      ['http://127.0.0.1:2', '7'],
    ]);
    await act(async () => opened[1].send({ progress: 0.5 }));
    await act(async () => {
      vi.advanceTimersToNextFrame();
    });
    expect(appStore.getState().jobs.map((j) => j.progress)).toEqual([0, 0.5]);
  });

  it('says where each upload went, and which servers it passed over', async () => {
    const here = { id: '', name: '127.0.0.1:1', url: 'http://127.0.0.1:1', priority: 0 };
    const there = { id: 'b', name: 'Server B', url: other.url, priority: 1 };
    appStore.setState({
      routeUpload: vi.fn(async (file: File) => ({
        job: job('n'),
        server: there,
        passedOver: file.name === 'two.wav' ? [{ server: here, reason: 'Not reachable' }] : [],
      })),
    });
    show();
    await pick([fakeFile('one.wav', 1), fakeFile('two.wav', 1)]);
    expect(screen.getAllByTestId('routing-note').map((n) => n.textContent)).toEqual([
      'Sent "one.wav" to Server B',
      'Sent "two.wav" to Server B (127.0.0.1:1: Not reachable)',
    ]);
  });
});
