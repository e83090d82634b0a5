import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../client/api-client';
import { startTestServer, type TestServer } from '../test-support/fake-server';
import type { Job } from '../client/types';
import { createAppStore, initialFields, STORAGE_KEY, type AppFields, type AppStore } from './app-store';

let server: TestServer;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(async () => {
  await server.close();
});
beforeEach(() => {
  localStorage.clear();
  api.configure('');
});
afterEach(() => {
  server.reset();
  vi.restoreAllMocks();
});

const DEFAULTS = (url: string) =>
  `{"state":{"serverUrl":"${url}","defaultModel":"base","defaultDiarize":true,"defaultLanguage":"",` +
  `"defaultOutputFormats":["json","txt","srt"],"defaultOutputTemplate":"","servers":[],"editorName":""},"version":0}`;

const stored = () => localStorage.getItem(STORAGE_KEY);

function fields(store: AppStore): AppFields {
  const state = store.getState();
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(initialFields())) out[key] = state[key as keyof AppFields];
  return out as unknown as AppFields;
}

/** Every change of the store, as the list of fields whose identity changed. */
function watchChanges(store: AppStore) {
  const changes: string[][] = [];
  store.subscribe((next, prev) => {
    changes.push(
      Object.keys(initialFields()).filter((k) => !Object.is(next[k as keyof AppFields], prev[k as keyof AppFields])),
    );
  });
  return changes;
}

const job = (id: string, extra: Partial<Job> = {}) => ({
  id,
  status: 'complete',
  original_filename: `${id}.wav`,
  file_size: 1,
  model: 'base',
  created_at: '2024-01-01T00:00:00Z',
  updated_at: '2024-01-01T00:00:00Z',
  progress: 1,
  ...extra,
});

describe('persisted settings', () => {
  it('starts from the initial values on a first start and writes after the first change', () => {
    const store = createAppStore();
    expect(fields(store)).toEqual(initialFields());
    expect(Object.keys(initialFields())).toEqual([
      'serverUrl',
      'connected',
      'serverInfo',
      'servers',
      'serverStatuses',
      'connectedStatus',
      'routedJobs',
      'jobs',
      'results',
      'models',
      'profiles',
      'editorName',
      'documents',
      'documentSegments',
      'searchResults',
      'searchQuery',
      'searchTotal',
      'defaultModel',
      'defaultDiarize',
      'defaultLanguage',
      'defaultOutputFormats',
      'defaultOutputTemplate',
    ]);
    expect(server.requests).toHaveLength(0);
    store.getState().setSearchQuery('budget');
    expect(stored()).toBe(DEFAULTS(''));
  });

  it('rewrites the record after a change of a field that is not persisted', () => {
    const store = createAppStore();
    localStorage.setItem(STORAGE_KEY, 'stale');
    store
      .getState()
      .setSearchResults(
        [{ document_id: 'd1', document_name: 'Council', segment_index: 0, text: 'x', speaker: 'A', start: 0, end: 1 }],
        1,
      );
    expect(stored()).toBe(DEFAULTS(''));
  });

  it('restores a record without editorName, before anything else runs, without configuring the client', () => {
    const state = {
      serverUrl: 'http://h:8765',
      defaultModel: 'small',
      defaultDiarize: false,
      defaultLanguage: 'de',
      defaultOutputFormats: ['docx'],
      defaultOutputTemplate: '{original}',
      servers: [{ id: 'a', name: 'A', url: 'http://a', enabled: true, priority: 1 }],
    };
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ state, version: 0 }));
    const store = createAppStore();
    expect(fields(store)).toEqual({ ...initialFields(), ...state, editorName: '' });
    expect(api.isConfigured()).toBe(false);
  });

  it('ignores a record of another version until the next change overwrites it', () => {
    const old = JSON.stringify({ state: { serverUrl: 'http://old', editorName: 'Ann' }, version: 1 });
    localStorage.setItem(STORAGE_KEY, old);
    const error = vi.spyOn(console, 'error');
    const store = createAppStore();
    expect(fields(store)).toEqual(initialFields());
    expect(stored()).toBe(old);
    store.getState().setEditorName('Bea');
    expect(JSON.parse(stored()!)).toEqual({
      ...JSON.parse(DEFAULTS('')),
      state: { ...JSON.parse(DEFAULTS('')).state, editorName: 'Bea' },
    });
    expect(error).not.toHaveBeenCalled();
  });

  it.each([
    ['text that is not JSON', '{"state":'],
    ['a JSON list', '[1,2]'],
    ['JSON null', 'null'],
    ['a state that is no record', '{"state":"x","version":0}'],
    [
      'members of the wrong type',
      '{"state":{"serverUrl":5,"defaultDiarize":"no","servers":[{"id":1}],"defaultOutputFormats":[1]},"version":0}',
    ],
    ['fields that are not settings', '{"state":{"connected":true,"jobs":[{"id":"x"}],"searchQuery":"q"},"version":0}'],
  ])('starts from the initial values when storage holds %s', (_name, text) => {
    localStorage.setItem(STORAGE_KEY, text);
    const store = createAppStore();
    expect(fields(store)).toEqual(initialFields());
    store.getState().setServer('http://h:1');
    expect(stored()).toBe(DEFAULTS('http://h:1'));
  });

  it('keeps the valid additional servers when one stored entry is damaged, and writes them back', () => {
    const good = { id: 'a', name: 'A', url: 'http://a:8765', enabled: true, priority: 1 };
    const other = { id: 'c', name: 'C', url: 'http://c:8765', enabled: false, priority: 3 };
    localStorage.setItem(
      STORAGE_KEY,
      JSON.stringify({ state: { servers: [good, { ...good, id: 'b', priority: '2' }, null, other] }, version: 0 }),
    );
    const store = createAppStore();
    expect(store.getState().servers).toEqual([good, other]);
    store.getState().setServer('http://h:1');
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).state.servers).toEqual([good, other]);
  });

  it('uses a record without a version', () => {
    localStorage.setItem(STORAGE_KEY, '{"state":{"editorName":"Ann"}}');
    expect(createAppStore().getState().editorName).toBe('Ann');
  });

  it.each([
    [
      'refuses access',
      () => {
        Object.defineProperty(globalThis, 'localStorage', {
          configurable: true,
          get() {
            throw new DOMException('The operation is insecure.', 'SecurityError');
          },
        });
      },
    ],
    [
      'throws on every call',
      () => {
        const broken = () => {
          throw new DOMException('quota', 'QuotaExceededError');
        };
        Object.defineProperty(globalThis, 'localStorage', {
          configurable: true,
          value: { getItem: broken, setItem: broken, removeItem: broken },
        });
      },
    ],
  ])('works without persistence when local storage %s', (_name, breakStorage) => {
    const original = Object.getOwnPropertyDescriptor(globalThis, 'localStorage')!;
    breakStorage();
    try {
      const store = createAppStore();
      expect(fields(store)).toEqual(initialFields());
      store.getState().setServer('http://h:2/');
      store.getState().updateSettings({ defaultModel: 'tiny' });
      expect(store.getState().serverUrl).toBe('http://h:2/');
      expect(store.getState().defaultModel).toBe('tiny');
    } finally {
      Object.defineProperty(globalThis, 'localStorage', original);
    }
  });
});

describe('connect', () => {
  function serve(models: unknown = [{ name: 'base', downloaded: true }]) {
    server.reply('GET', '/api/health', 200, { gpu: { available: false }, system: { platform: 'Linux' } });
    server.reply('GET', '/api/jobs', 200, [job('j1')]);
    server.reply('GET', '/api/models', 200, models);
    server.reply('GET', '/api/speakers/profiles', 200, [{ id: 'p1', name: 'Ann', sample_count: 2, updated_at: '' }]);
  }

  it('connects, shows the layout before the lists and loads them together', async () => {
    serve();
    // Each list answers only once all three were asked for, so waiting for one before asking
    // for the next would never finish.
    const lists = ['/api/jobs', '/api/models', '/api/speakers/profiles'];
    const allAsked = Promise.all(lists.map((path) => server.waitForRequest((r) => r.url === path)));
    for (const path of lists) {
      const body =
        path === '/api/jobs'
          ? [job('j1')]
          : path === '/api/models'
            ? { models: [{ name: 'base', downloaded: true }] }
            : [{ id: 'p1', name: 'Ann', sample_count: 2, updated_at: '' }];
      server.route('GET', path, (_r, res) => {
        void allAsked.then(() => res.end(JSON.stringify(body)));
      });
    }
    const store = createAppStore();
    store.getState().setServer(`${server.url}/`);
    const snapshots: { connected: boolean; jobs: number }[] = [];
    store.subscribe((s) => snapshots.push({ connected: s.connected, jobs: s.jobs.length }));
    const changes = watchChanges(store);

    await expect(store.getState().connect()).resolves.toBe(true);
    expect(server.requests[0].url).toBe('/api/health');
    expect(changes).toEqual([
      ['connected', 'serverInfo'],
      ['jobs', 'models', 'profiles'],
    ]);
    expect(snapshots).toEqual([
      { connected: true, jobs: 0 },
      { connected: true, jobs: 1 },
    ]);
    const state = store.getState();
    expect(state.serverInfo).toEqual({ gpu: { available: false }, system: { platform: 'Linux' } });
    expect(state.jobs.map((j) => j.id)).toEqual(['j1']);
    expect(state.models).toEqual([{ name: 'base', downloaded: true }]);
    expect(state.profiles.map((p) => p.name)).toEqual(['Ann']);
    expect(api.baseUrl).toBe(server.url);
  });

  it('stores exactly the settings record after connecting to a real address', async () => {
    serve();
    const store = createAppStore();
    store.getState().setServer(server.url);
    await store.getState().connect();
    expect(stored()).toBe(DEFAULTS(server.url));
  });

  it.each([
    ['a refused health request', (s: TestServer) => s.reply('GET', '/api/health', 500, 'down')],
    ['a health answer that is not JSON', (s: TestServer) => s.reply('GET', '/api/health', 200, '<html>', 'text/html')],
  ])('fails quietly on %s and asks for nothing else', async (_name, setUp) => {
    setUp(server);
    const store = createAppStore();
    store.getState().setServer(server.url);
    const changes = watchChanges(store);
    await expect(store.getState().connect()).resolves.toBe(false);
    expect(store.getState().connected).toBe(false);
    expect(store.getState().serverInfo).toBeNull();
    expect(changes).toHaveLength(1);
    expect(server.requests.map((r) => r.url)).toEqual(['/api/health']);
  });

  it('fails quietly when nothing listens', async () => {
    const gone = await startTestServer();
    await gone.close();
    const store = createAppStore();
    store.getState().setServer(gone.url);
    await expect(store.getState().connect()).resolves.toBe(false);
  });

  it('connects with empty lists where the list requests fail, silently', async () => {
    serve();
    server.reply('GET', '/api/jobs', 500, { detail: 'db locked' });
    server.reply('GET', '/api/speakers/profiles', 404, '');
    const warn = vi.spyOn(console, 'warn');
    const store = createAppStore();
    store.getState().setServer(server.url);
    await expect(store.getState().connect()).resolves.toBe(true);
    expect(store.getState().connected).toBe(true);
    expect(store.getState().jobs).toEqual([]);
    expect(store.getState().profiles).toEqual([]);
    expect(store.getState().models).toHaveLength(1);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ['a models member that is not a list', { models: { base: true } }],
    ['a record without models', {}],
  ])('leaves models empty for %s', async (_name, body) => {
    serve(body);
    const store = createAppStore();
    store.getState().setServer(server.url);
    await store.getState().connect();
    expect(store.getState().models).toEqual([]);
  });

  it('runs one connect at a time: a second call joins the first, another address supersedes it', async () => {
    serve();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    server.route('GET', '/api/health', (_r, res) => void held.then(() => res.end('{"system":{"platform":"Linux"}}')));
    const store = createAppStore();
    store.getState().setServer(server.url);
    const first = store.getState().connect();
    const joined = store.getState().connect();
    expect(joined).toBe(first);
    await server.waitForRequest((r) => r.url === '/api/health');

    // The other address answers at once; the held answer of the first arrives after it.
    const other = await startTestServer();
    try {
      other.reply('GET', '/api/health', 200, { system: { platform: 'Other' } });
      other.reply('GET', '/api/jobs', 200, []);
      store.getState().setServer(other.url);
      await expect(store.getState().connect()).resolves.toBe(true);
      release();
      await expect(first).resolves.toBe(true);
      expect(store.getState().serverInfo?.system?.platform).toBe('Other');
      expect(server.requests.filter((r) => r.url === '/api/health')).toHaveLength(1);
      expect(server.requests.map((r) => r.url)).not.toContain('/api/jobs');
    } finally {
      await other.close();
    }
  });

  it('connects with no server information after an empty health answer', async () => {
    serve();
    server.reply('GET', '/api/health', 200, '');
    const store = createAppStore();
    store.getState().setServer(server.url);
    await expect(store.getState().connect()).resolves.toBe(true);
    expect(store.getState().connected).toBe(true);
    expect(store.getState().serverInfo).toBeNull();
  });

  it('disconnects keeping settings, results and the address, and reuses the results on reconnect', async () => {
    serve();
    server.reply('GET', '/api/jobs/j1/result', 200, {
      duration: 3,
      segments: [],
      speakers: [],
      speaker_matches: {},
      output_files: {},
    });
    const store = createAppStore();
    store.getState().setServer(server.url);
    store.getState().setEditorName('Ann');
    store.getState().setSearchQuery('tax');
    await store.getState().connect();
    await store.getState().loadResult('j1');
    const results = store.getState().results;

    store.getState().disconnect();
    const s = store.getState();
    expect([s.connected, s.serverInfo, s.jobs, s.models, s.profiles]).toEqual([false, null, [], [], []]);
    expect([s.serverUrl, s.editorName, s.searchQuery]).toEqual([server.url, 'Ann', 'tax']);
    expect(s.results).toBe(results);
    expect(s.results.j1?.duration).toBe(3);
    expect(api.baseUrl).toBe(server.url);

    await store.getState().connect();
    expect(store.getState().results).toBe(results);
  });
});

describe('actions', () => {
  it('configures the client with the address and keeps it as typed', () => {
    const store = createAppStore();
    store.getState().setServer('http://h:8765/');
    expect(store.getState().serverUrl).toBe('http://h:8765/');
    expect(api.baseUrl).toBe('http://h:8765');
  });

  it('updates one job in a new list and leaves the others and the old record alone', () => {
    const store = createAppStore();
    store.setState({ jobs: [job('a', { status: 'processing', progress: 0.1 }), job('b')] as Job[] });
    const before = store.getState().jobs;
    const changes = watchChanges(store);

    store.getState().updateJob('missing', { progress: 0.9 });
    expect(changes).toEqual([]);
    expect(store.getState().jobs).toBe(before);

    store.getState().updateJob('a', { progress: 0.5, progress_message: 'Transcribing' });
    const after = store.getState().jobs;
    expect(changes).toEqual([['jobs']]);
    expect(after).not.toBe(before);
    expect(after[0]).toMatchObject({ id: 'a', status: 'processing', progress: 0.5, progress_message: 'Transcribing' });
    expect(before[0].progress).toBe(0.1);
    expect(after[1]).toBe(before[1]);
  });

  it('applies several settings and the search results in one change each', () => {
    const store = createAppStore();
    const changes = watchChanges(store);
    const action = store.getState().connect;
    store.getState().updateSettings({ defaultModel: 'tiny', defaultDiarize: false, connect: 'x' } as never);
    store
      .getState()
      .setSearchResults(
        [{ document_id: 'd1', document_name: 'Council', segment_index: 0, text: 'x', speaker: 'A', start: 0, end: 1 }],
        40,
      );
    expect(changes).toEqual([
      ['defaultModel', 'defaultDiarize'],
      ['searchResults', 'searchTotal'],
    ]);
    expect(store.getState().connect).toBe(action);
  });

  it('loads a result into a new map and keeps the ones loaded before', async () => {
    server.reply('GET', '/api/jobs/j1/result', 200, {
      duration: 65.25,
      segments: [{ start: 0, end: 1.5, speaker: 'SPEAKER_00', text: 'Hello', words: [1] }, 'junk'],
      speakers: ['SPEAKER_00', 7],
      speaker_matches: { SPEAKER_00: 'Ann', SPEAKER_01: null },
      output_files: { txt: 'a.txt', json: 'a.json' },
    });
    server.reply('GET', '/api/jobs/j2/result', 200, { duration: 1 });
    api.configure(server.url);
    const store = createAppStore();
    await store.getState().loadResult('j1');
    const first = store.getState().results;
    await store.getState().loadResult('j2');
    const { results } = store.getState();
    expect(results).not.toBe(first);
    expect(results.j1).toBe(first.j1);
    expect(results.j1).toEqual({
      duration: 65.25,
      segments: [{ start: 0, end: 1.5, speaker: 'SPEAKER_00', text: 'Hello', words: [1] }],
      speakers: ['SPEAKER_00'],
      speaker_matches: { SPEAKER_00: 'Ann' },
      output_files: { txt: 'a.txt', json: 'a.json' },
    });
    expect(Object.keys(results.j1!.output_files)).toEqual(['txt', 'json']);
    expect(results.j2).toEqual({ duration: 1, segments: [], speakers: [], speaker_matches: {}, output_files: {} });
    expect(results.constructor).toBeUndefined();
  });

  it.each([
    [
      'a refusal with a detail',
      () => server.reply('GET', '/api/jobs/j9/result', 404, { detail: 'Job not found' }),
      'Job not found',
    ],
    ['a refusal without one', () => server.reply('GET', '/api/jobs/j9/result', 500, 'x'), 'HTTP 500'],
    ['a failure without a message', () => vi.spyOn(api, 'getJobResult').mockRejectedValue({}), 'Failed to load result'],
  ])('caches the placeholder after %s', async (_name, setUp, message) => {
    setUp();
    api.configure(server.url);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createAppStore();
    await store.getState().loadResult('j9');
    expect(store.getState().results.j9).toEqual({
      duration: 0,
      segments: [],
      speakers: [],
      speaker_matches: {},
      output_files: {},
      _error: message,
    });
    expect(warn).toHaveBeenCalledWith('Failed to load result:', expect.anything());
  });

  it('keeps a loaded result when loading it again fails', async () => {
    server.reply('GET', '/api/jobs/j1/result', 200, { duration: 5 });
    api.configure(server.url);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createAppStore();
    await store.getState().loadResult('j1');
    const loaded = store.getState().results;
    server.reply('GET', '/api/jobs/j1/result', 503, { detail: 'busy' });
    await store.getState().loadResult('j1');
    expect(store.getState().results).toBe(loaded);
    expect(loaded.j1?.duration).toBe(5);
  });

  const refreshes = [
    ['refreshJobs', '/api/jobs', 'jobs', 'Failed to refresh jobs:'],
    ['refreshModels', '/api/models', 'models', 'Failed to refresh models:'],
    ['refreshProfiles', '/api/speakers/profiles', 'profiles', 'Failed to refresh profiles:'],
    ['refreshDocuments', '/api/editorial/documents', 'documents', 'Failed to refresh documents:'],
    [
      'loadDocumentSegments',
      '/api/editorial/documents/d1/segments',
      'documentSegments',
      'Failed to load document segments:',
    ],
  ] as const;

  it.each(refreshes)('%s replaces its list from %s', async (action, path, field) => {
    const answer =
      field === 'models'
        ? { models: [{ name: 'tiny', downloaded: false }] }
        : [{ id: 'x1', name: 'n', sample_count: 0, updated_at: '' }];
    server.reply('GET', path, 200, answer);
    api.configure(server.url);
    const store = createAppStore();
    await (store.getState()[action] as (id?: string) => Promise<void>)('d1');
    expect(server.requests.map((r) => r.url)).toEqual([path]);
    const list = store.getState()[field] as { id?: string; name?: string }[];
    expect(list).toHaveLength(1);
    expect(field === 'models' ? list[0].name : list[0].id).toBe(field === 'models' ? 'tiny' : 'x1');
  });

  it('leaves the store alone when the job list comes back unchanged, and takes it when it changed', async () => {
    let version = 1;
    server.route('GET', '/api/jobs', (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify([job(`j${version}`)]));
    });
    api.configure(server.url);
    const store = createAppStore();
    const changes = watchChanges(store);
    await store.getState().refreshJobs();
    await store.getState().refreshJobs();
    expect(changes).toEqual([['jobs']]);

    // Progress written in between is replaced by the server's list even when that is unchanged.
    store.getState().updateJob('j1', { progress: 0.5 });
    await store.getState().refreshJobs();
    expect(store.getState().jobs[0].progress).toBe(1);
    expect(changes).toHaveLength(3);

    version = 2;
    await store.getState().refreshJobs();
    expect(store.getState().jobs.map((j) => j.id)).toEqual(['j2']);
  });

  it('asks for the job list with the last ETag and keeps the list on a 304', async () => {
    // The test window's fetch mishandles a 304 to a conditional request, so the answers are
    // made here, as a browser hands them to the page.
    const sent: (string | null)[] = [];
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (_url, init) => {
      const tag = new Headers(init?.headers).get('If-None-Match');
      sent.push(tag);
      if (tag === '"v1"') return new Response(null, { status: 304, headers: { ETag: '"v1"' } });
      return new Response(JSON.stringify([job('j1')]), { status: 200, headers: { ETag: '"v1"' } });
    });
    api.configure('http://jobs.test');
    const store = createAppStore();
    const changes = watchChanges(store);
    await store.getState().refreshJobs();
    const first = store.getState().jobs;
    await store.getState().refreshJobs();
    expect(sent).toEqual([null, '"v1"']);
    expect(store.getState().jobs).toBe(first);
    expect(changes).toEqual([['jobs']]);
  });

  it.each(refreshes)('%s keeps its list and warns when %s fails', async (action, path, field, warning) => {
    server.reply('GET', path, 503, { detail: 'busy' });
    api.configure(server.url);
    const store = createAppStore();
    const previous = [{ id: 'old' }];
    store.setState({ [field]: previous } as never);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await (store.getState()[action] as (id?: string) => Promise<void>)('d1');
    expect(store.getState()[field]).toBe(previous);
    expect(warn).toHaveBeenCalledWith(warning, expect.objectContaining({ message: 'busy' }));
  });
});
