import { act, cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';
import { appStore, initialFields } from '../../store/app-store';
import { startTestServer, type TestServer } from '../../test-support/fake-server';
import { Route, renderAt, settle } from '../../test-support/render';
import { SettingsView } from './settings-view';
import { MESSAGE_MS } from './use-watch-config';

const WATCH = {
  enabled: true,
  infolder: '/srv/in',
  outfolder: '/srv/out',
  poll_interval: 10,
  default_model: 'en-us',
  default_diarize: true,
  auto_delete_source: false,
  output_name_template: '{original}',
  default_output_formats: ['srt'],
  editorial_mode: false,
  editorial_overlap_seconds: 2,
  video_dir: '/srv/videos',
  preserve_video: true,
  future_member: { kept: true },
};

let requests: { path: string; method: string; body?: string }[];
let watchAnswer: () => unknown;
let saveAnswer: (body: unknown) => unknown;

beforeEach(() => {
  appStore.setState({
    ...initialFields(),
    serverUrl: 'http://127.0.0.1:8765',
    connected: true,
    serverInfo: { gpu: { available: false } },
  });
  api.configure('http://127.0.0.1:8765');
  requests = [];
  watchAnswer = () => structuredClone(WATCH);
  saveAnswer = (body) => body;
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    const method = options?.method ?? 'GET';
    requests.push({ path, method, body: options?.body });
    if (path === '/api/config/watch') return method === 'PUT' ? saveAnswer(JSON.parse(options!.body!)) : watchAnswer();
    if (path === '/api/models')
      return [
        { name: 'en-us', downloaded: true, size_mb: 31 },
        { name: 'fr', downloaded: false },
      ];
    return undefined;
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function show() {
  renderAt(
    '/settings',
    <Route path="/settings">
      <SettingsView />
    </Route>,
  );
  await settle();
}

const section = (name: string) => screen.getByRole('region', { name });

it('shows its sections in order, the shortcuts after the watch folder', async () => {
  await show();
  expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-label'))).toEqual([
    'Server Connection',
    'Additional Backend Servers',
    'Default Processing Options',
    'Watch Folder',
    'Keyboard Shortcuts',
    'Whisper Models',
  ]);
});

describe('server connection', () => {
  it.each([
    [{ gpu: { available: false } }, 'CPU only'],
    [{ gpu: { available: true, device_name: 'RTX 4090', vram_total_gb: 24 } }, 'RTX 4090 (24 GB)'],
  ])('shows %j as %j', async (info, line) => {
    appStore.setState({ serverInfo: info });
    await show();
    expect(within(section('Server Connection')).getByText(line)).toBeTruthy();
  });

  it('disconnects and forgets the stored URL', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect(appStore.getState().serverUrl).toBe('');
    expect(appStore.getState().connected).toBe(false);
    expect(JSON.parse(localStorage.getItem('quorvane')!).state.serverUrl).toBe('');
  });
});

describe('default processing options', () => {
  it('stores every change at once: each keystroke of the language, the format order', async () => {
    appStore.setState({ defaultOutputFormats: ['json', 'txt', 'srt'] });
    await show();
    fireEvent.input(screen.getByPlaceholderText('Auto-detect'), { target: { value: ' fr ' } });
    expect(appStore.getState().defaultLanguage).toBe(' fr ');
    const toggles = within(screen.getByRole('group', { name: 'Default output formats' }));
    fireEvent.click(toggles.getByText('.docx'));
    fireEvent.click(toggles.getByText('.txt'));
    expect(appStore.getState().defaultOutputFormats).toEqual(['json', 'srt', 'docx']);
    fireEvent.change(within(section('Default Processing Options')).getByLabelText('Default Model'), {
      target: { value: 'small' },
    });
    expect(appStore.getState().defaultModel).toBe('small');
    fireEvent.click(screen.getByLabelText('Enable speaker diarization by default'));
    expect(appStore.getState().defaultDiarize).toBe(false);
    expect(JSON.parse(localStorage.getItem('quorvane')!).state.defaultOutputFormats).toEqual(['json', 'srt', 'docx']);
  });
});

describe('additional servers', () => {
  beforeEach(() => {
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('offline in this test'));
  });

  it('adds with the host name, removes without renumbering, and toggles', async () => {
    await show();
    const add = screen.getByRole('button', { name: 'Add server' }) as HTMLButtonElement;
    fireEvent.input(screen.getByPlaceholderText('http://host:8765'), { target: { value: '   ' } });
    expect(add.disabled).toBe(true);
    fireEvent.input(screen.getByPlaceholderText('http://host:8765'), { target: { value: 'http://gpu-one:8765/' } });
    fireEvent.click(add);
    fireEvent.input(screen.getByPlaceholderText('Server name'), { target: { value: 'Two' } });
    fireEvent.input(screen.getByPlaceholderText('http://host:8765'), { target: { value: 'http://gpu-two:8765' } });
    fireEvent.click(add);
    expect((screen.getByPlaceholderText('http://host:8765') as HTMLInputElement).value).toBe('');
    expect(appStore.getState().servers.map((s) => [s.name, s.url, s.priority, s.enabled])).toEqual([
      ['gpu-one', 'http://gpu-one:8765', 1, true],
      ['Two', 'http://gpu-two:8765', 2, true],
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Remove gpu-one' }));
    expect(appStore.getState().servers.map((s) => [s.name, s.priority])).toEqual([['Two', 2]]);
    fireEvent.click(within(screen.getByTestId('backend-server')).getByLabelText('On'));
    expect(appStore.getState().servers[0].enabled).toBe(false);
  });
});

describe('health of the additional servers', () => {
  let busy: TestServer;
  let idle: TestServer;
  beforeAll(async () => {
    [busy, idle] = await Promise.all([startTestServer(), startTestServer()]);
    busy.reply('GET', '/api/health', 200, { status: 'ok', queue: { queued: 2, processing: 1 } });
    idle.reply('GET', '/api/health', 200, { status: 'ok' });
    idle.reply('GET', '/api/jobs', 200, [{ id: 'j', status: 'complete' }]);
  });
  afterAll(async () => {
    await Promise.all([busy.close(), idle.close()]);
  });

  it('shows green, yellow and red with the figures or the reason, and leaves a disabled one grey', async () => {
    appStore.setState({
      servers: [
        { id: 'b', name: 'Busy', url: busy.url, enabled: true, priority: 1 },
        { id: 'i', name: 'Idle', url: idle.url, enabled: true, priority: 2 },
        { id: 'd', name: 'Down', url: 'http://127.0.0.1:1', enabled: true, priority: 3 },
        { id: 'o', name: 'Off', url: busy.url, enabled: false, priority: 4 },
      ],
      routedJobs: { '': 1, b: 2 },
    });
    await show();
    // The frame asks while the app runs; the view shows what it found.
    await act(() => appStore.getState().checkServers());
    const row = (name: string) => screen.getAllByTestId('backend-server').find((r) => r.textContent?.startsWith(name))!;
    expect(appStore.getState().serverStatuses).toHaveLength(3);
    expect(within(row('Busy')).getByText('2 queued, 1 processing')).toBeTruthy();
    expect(within(row('Busy')).getByTestId('health-dot').className).toContain('bg-yellow-500');
    expect(within(row('Idle')).getByText('0 queued, 0 processing')).toBeTruthy();
    expect(within(row('Idle')).getByTestId('health-dot').className).toContain('bg-emerald-500');
    expect(within(row('Down')).getByTestId('health-dot').className).toContain('bg-red-500');
    expect(within(row('Down')).getByText('Not reachable')).toBeTruthy();
    expect(within(row('Off')).getByTestId('health-dot').className).toContain('bg-surface-500');
    // How many jobs went where since the app started, the connected server's too.
    expect(within(row('Busy')).getByTestId('routed-jobs').textContent).toBe('2 jobs sent since the app started');
    expect(within(row('Idle')).getByTestId('routed-jobs').textContent).toBe('0 jobs sent since the app started');
    const connection = within(screen.getByRole('region', { name: 'Server Connection' }));
    expect(connection.getByTestId('routed-jobs').textContent).toBe('1 job sent since the app started');
  });
});

describe('watch folder', () => {
  it('stays hidden when the server has no configuration', async () => {
    watchAnswer = () => {
      throw new ApiError('Not Found', 404);
    };
    await show();
    expect(screen.queryByRole('region', { name: 'Watch Folder' })).toBeNull();
  });

  it('follows the changed rule with the Active badge, and parses the number fields', async () => {
    await show();
    const save = screen.getByRole('button', { name: 'Save Watch Folder Settings' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    expect(screen.getByText('Active')).toBeTruthy();
    const poll = screen.getByLabelText('Poll Interval (seconds)') as HTMLInputElement;
    fireEvent.input(poll, { target: { value: '12.9' } });
    expect(save.disabled).toBe(false);
    expect(screen.queryByText('Active')).toBeNull();
    expect(poll.value).toBe('12');
    fireEvent.input(poll, { target: { value: '' } });
    expect(poll.value).toBe('5');
    fireEvent.input(poll, { target: { value: '10' } });
    expect(save.disabled).toBe(true);
    expect(screen.getByText('Active')).toBeTruthy();

    fireEvent.click(screen.getByLabelText('Editorial Mode'));
    const overlap = screen.getByLabelText('Overlap Between Segments (seconds)') as HTMLInputElement;
    for (const [text, stored] of [
      ['', '2'],
      ['0', '0'],
      ['2.5', '2.5'],
    ]) {
      fireEvent.input(overlap, { target: { value: text } });
      expect(overlap.value).toBe(stored);
    }
    const toggles = within(screen.getByRole('group', { name: 'Watch folder output formats' }));
    fireEvent.click(toggles.getByText('.srt'));
    expect(toggles.getByText('.srt').getAttribute('aria-pressed')).toBe('true');
  });

  it('offers the models as the defaults do, and sends unknown members back unchanged', async () => {
    await show();
    const choices = (name: string) =>
      within(section(name))
        .getAllByRole('option')
        .map((o) => o.textContent);
    const missing = ['tiny', 'base', 'small', 'medium', 'large-v3'].map((n) => `${n} (not on this server)`);
    expect(choices('Watch Folder')).toEqual(['en-us', ...missing]);
    // The stored default stays what it is, even where the server lacks it.
    expect(choices('Default Processing Options')).toEqual(['en-us', ...missing]);
    expect(
      (within(section('Default Processing Options')).getByLabelText('Default Model') as HTMLSelectElement).value,
    ).toBe(appStore.getState().defaultModel);
    fireEvent.input(screen.getByPlaceholderText('C:\\Watch\\Input'), { target: { value: ' /data/new in ' } });
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Save Watch Folder Settings' }));
    await settle();
    const sent = JSON.parse(requests.find((r) => r.method === 'PUT')!.body!);
    expect(sent).toEqual({ ...WATCH, infolder: ' /data/new in ' });
    expect(Object.keys(sent)).toEqual(Object.keys(WATCH));
    const status = within(section('Watch Folder')).getByRole('status');
    expect(status.textContent).toBe('Saved');
    expect(status.className).toContain('text-emerald-400');
    await act(async () => void vi.advanceTimersByTime(MESSAGE_MS));
    expect(within(section('Watch Folder')).queryByRole('status')).toBeNull();
  });

  it('shows the server’s refusal in red and keeps the edits', async () => {
    saveAnswer = () => {
      throw new ApiError('poll_interval must be between 1 and 300', 400);
    };
    await show();
    fireEvent.input(screen.getByPlaceholderText('C:\\Watch\\Output'), { target: { value: '/x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save Watch Folder Settings' }));
    await settle();
    const status = within(section('Watch Folder')).getByRole('status');
    expect(status.textContent).toBe('poll_interval must be between 1 and 300');
    expect(status.className).toContain('text-red-400');
    expect((screen.getByPlaceholderText('C:\\Watch\\Output') as HTMLInputElement).value).toBe('/x');
    expect((screen.getByRole('button', { name: 'Save Watch Folder Settings' }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });
});

describe('models', () => {
  it('lists the server’s models with their sizes and states, and says why a download was refused', async () => {
    let release: () => void = () => {};
    vi.spyOn(api, 'downloadModel').mockImplementation(
      () =>
        new Promise(
          (_resolve, reject) => (release = () => reject(new ApiError('Model "fr" cannot be fetched: no network', 409))),
        ),
    );
    await show();
    const rows = screen.getAllByTestId('model-row');
    expect(rows[0].textContent).toBe('en-us31 MBInstalled');
    expect(rows[1].textContent).toBe('frDownload');
    fireEvent.click(within(rows[1]).getByRole('button', { name: 'Download' }));
    await settle();
    expect(screen.getAllByTestId('model-row')[1].textContent).toContain('Downloading...');
    release();
    await settle();
    const row = screen.getAllByTestId('model-row')[1];
    expect(within(row).getByRole('alert').textContent).toBe('Model "fr" cannot be fetched: no network');
    expect(within(row).getByRole('button', { name: 'Download' })).toBeTruthy();
  });

  it('says when the server listed no models', async () => {
    vi.spyOn(appStore.getState(), 'refreshModels');
    appStore.setState({ refreshModels: async () => {} });
    await show();
    expect(screen.getByText('Could not load model list from server')).toBeTruthy();
  });
});
