// Several transcription servers at once, each a real HTTP server on loopback: where uploads go,
// what happens when one fails, and the one queue of their jobs.
import type { ServerResponse } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Job } from '../client/types';
import { parseMultipart, startTestServer, type RecordedRequest, type TestServer } from '../test-support/fake-server';
import { createAppStore, type AppStore } from './app-store';
import { PROBE_TIMEOUT_MS } from './fleet';
import { CONNECTED, jobKey } from './servers';

/** A transcription server in miniature: its jobs count as its load, and its ids start at 1. */
interface Machine {
  http: TestServer;
  jobs: Job[];
  /** Overrides the answer to an upload; the default creates a queued job. */
  upload?: (request: RecordedRequest, response: ServerResponse) => void;
  /** Whether it answers at all: a server that stopped drops every connection. */
  up: boolean;
  /** A server that takes connections but never answers. */
  silent: boolean;
}

function jobRecord(id: string, name: string, created: string, status = 'queued'): Job {
  return {
    id,
    status,
    original_filename: name,
    file_size: 4,
    model: 'base',
    created_at: created,
    updated_at: created,
    progress: 0,
  };
}

async function machine(models = ['base']): Promise<Machine> {
  const http = await startTestServer();
  const m: Machine = { http, jobs: [], up: true, silent: false };
  const answer =
    (handler: (request: RecordedRequest) => unknown) => (request: RecordedRequest, response: ServerResponse) => {
      if (m.silent) return;
      if (!m.up) {
        response.socket?.destroy();
        return;
      }
      const body = handler(request);
      response.setHeader('Content-Type', 'application/json');
      response.end(JSON.stringify(body));
    };
  http.route(
    'GET',
    '/api/health',
    answer(() => ({
      status: 'ok',
      queue: {
        queued: m.jobs.filter((j) => j.status === 'queued').length,
        processing: m.jobs.filter((j) => j.status === 'processing').length,
      },
    })),
  );
  http.route(
    'GET',
    '/api/models',
    answer(() => models.map((name) => ({ name, downloaded: true }))),
  );
  http.route(
    'GET',
    '/api/jobs',
    answer(() => m.jobs),
  );
  http.route(
    'GET',
    '/api/speakers/profiles',
    answer(() => []),
  );
  http.route('POST', '/api/jobs', (request, response) => {
    if (m.upload) return m.upload(request, response);
    answer(() => {
      const name = parseMultipart(request).find((p) => p.name === 'file')?.filename ?? '';
      // To the second, as the reference server writes them.
      const job = jobRecord(String(m.jobs.length + 1), name, new Date().toISOString().replace(/\.\d+Z$/, 'Z'));
      m.jobs.unshift(job);
      return job;
    })(request, response);
  });
  return m;
}

const posts = (m: Machine) => m.http.requests.filter((r) => r.method === 'POST' && r.url === '/api/jobs').length;
const healthChecks = (m: Machine) => m.http.requests.filter((r) => r.url === '/api/health').length;
const file = (name: string) => new File(['RIFF'], name, { type: 'audio/wav' });

let a: Machine;
let b: Machine;
let c: Machine;
let store: AppStore;

beforeAll(async () => {
  [a, b, c] = await Promise.all([machine(), machine(), machine(['base', 'large-v3'])]);
});
afterAll(async () => {
  await Promise.all([a, b, c].map((m) => m.http.close()));
});

beforeEach(async () => {
  for (const m of [a, b, c]) {
    m.jobs = [];
    m.upload = undefined;
    m.up = true;
    m.silent = false;
  }
  store = createAppStore();
  store.getState().setServer(a.http.url);
  expect(await store.getState().connect()).toBe(true);
  store.setState({ models: [{ name: 'base', downloaded: true }] });
  store.getState().setServers([
    { id: 'b', name: 'Server B', url: b.http.url, enabled: true, priority: 1 },
    { id: 'c', name: 'Server C', url: c.http.url, enabled: true, priority: 2 },
  ]);
  for (const m of [a, b, c]) m.http.requests.length = 0;
});

beforeEach(() => {
  // The engine reports each dropped connection on the console; the tests drop them on purpose.
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('where uploads go', () => {
  it('spreads a batch over idle servers and counts what each took', async () => {
    const went: string[] = [];
    for (let i = 1; i <= 6; i++) {
      const routed = await store.getState().routeUpload(file(`r${i}.wav`), { model: 'base' });
      went.push(routed.server.name);
    }
    expect([posts(a), posts(b), posts(c)]).toEqual([2, 2, 2]);
    // Ties go to the connected server, then by priority.
    expect(went.slice(0, 3)).toEqual([new URL(a.http.url).host, 'Server B', 'Server C']);
    expect(store.getState().routedJobs).toEqual({ [CONNECTED]: 2, b: 2, c: 2 });
    // One round of figures for the whole batch: they were younger than a few seconds.
    expect([healthChecks(a), healthChecks(b), healthChecks(c)]).toEqual([1, 1, 1]);
    // The queue is newest first, however the servers' times to the second tie.
    await store.getState().refreshJobs();
    expect(store.getState().jobs.map((j) => j.original_filename)).toEqual(
      ['r6', 'r5', 'r4', 'r3', 'r2', 'r1'].map((n) => `${n}.wav`),
    );
  });

  it('asks again for figures older than a few seconds, and goes by what the servers say', async () => {
    let now = Date.now();
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    await store.getState().checkServers();
    // Work arrives on the connected server and on B from elsewhere.
    a.jobs.push(jobRecord('x', 'x.wav', '2026-01-01T00:00:00Z', 'processing'));
    b.jobs.push(jobRecord('y', 'y.wav', '2026-01-01T00:00:00Z'), jobRecord('z', 'z.wav', '2026-01-01T00:00:00Z'));
    now += 2_000;
    expect((await store.getState().routeUpload(file('fresh.wav'), { model: 'base' })).server.id).toBe(CONNECTED);
    now += 6_000;
    expect((await store.getState().routeUpload(file('stale.wav'), { model: 'base' })).server.id).toBe('c');
    expect(healthChecks(b)).toBe(2);
  });

  it('sends a job to a server that has its model', async () => {
    const routed = await store.getState().routeUpload(file('big.wav'), { model: 'large-v3' });
    expect(routed.server.id).toBe('c');
    // A model no server has goes to the connected server, which says what it lacks.
    a.upload = (_request, response) => {
      response.statusCode = 400;
      response.end(JSON.stringify({ detail: 'Unknown model "medium"; this server has: base' }));
    };
    await expect(store.getState().routeUpload(file('m.wav'), { model: 'medium' })).rejects.toThrow(
      'Unknown model "medium"; this server has: base',
    );
    expect([posts(b), posts(c)]).toEqual([0, 1]);
  });

  it(
    'passes over a server that does not answer within the probe time',
    async () => {
      b.silent = true;
      store.setState({ servers: store.getState().servers.filter((s) => s.id === 'b') });
      a.jobs.push(jobRecord('x', 'x.wav', '2026-01-01T00:00:00Z'));
      const started = Date.now();
      const routed = await store.getState().routeUpload(file('r.wav'), { model: 'base' });
      expect(routed.server.id).toBe(CONNECTED);
      expect(Date.now() - started).toBeLessThan(PROBE_TIMEOUT_MS + 2_000);
      expect(store.getState().serverStatuses.find((s) => s.id === 'b')?.error).toBe('No answer within 3 seconds');
    },
    PROBE_TIMEOUT_MS + 5_000,
  );
});

describe('an entry with an address already in use', () => {
  it('is said to be one, never asked or listed twice, and not redrawn on every check', async () => {
    store
      .getState()
      .setServers([
        ...store.getState().servers,
        { id: 'again', name: 'A again', url: `${a.http.url}/`, enabled: true, priority: 3 },
      ]);
    a.jobs = [jobRecord('1', 'once.wav', '2026-01-01T00:00:00Z')];
    await store.getState().checkServers();
    const statuses = store.getState().serverStatuses;
    expect(statuses.find((s) => s.id === 'again')).toMatchObject({
      healthy: false,
      error: 'Same address as another server in use',
    });
    await store.getState().checkServers();
    expect(store.getState().serverStatuses.find((s) => s.id === 'again')).toBe(statuses.find((s) => s.id === 'again'));
    expect(healthChecks(a)).toBe(2);
    await store.getState().refreshJobs();
    expect(store.getState().jobs.map((j) => j.original_filename)).toEqual(['once.wav']);
  });
});

describe('failover', () => {
  const refuse = (status: number) => (_request: RecordedRequest, response: ServerResponse) => {
    response.statusCode = status;
    response.setHeader('Content-Type', 'application/json');
    response.end(JSON.stringify({ detail: `refused with ${status}` }));
  };
  const drop = (_request: RecordedRequest, response: ServerResponse) => response.socket?.destroy();

  it.each<[string, Machine['upload'], string | null]>([
    ['a server error', refuse(500), 'refused with 500'],
    ['a full disk', refuse(507), 'refused with 507'],
    ['a dropped connection', drop, 'Not reachable'],
    ['a refused file (400)', refuse(400), null],
    ['a file too large (413)', refuse(413), null],
    ['a type not taken (415)', refuse(415), null],
  ])('the connected server fails with %s', async (_case, upload, passedReason) => {
    a.upload = upload;
    const outcome = store.getState().routeUpload(file('r.wav'), { model: 'base' });
    if (passedReason === null) {
      await expect(outcome).rejects.toThrow(/^refused with 4\d\d$/);
      expect([posts(b), posts(c)]).toEqual([0, 0]);
      return;
    }
    const routed = await outcome;
    expect(routed.server.id).toBe('b');
    expect(routed.passedOver.map((p) => [p.server.id, p.reason])).toEqual([[CONNECTED, passedReason]]);
    expect(routed.job._server).toBe('b');
    // The next upload does not try the failed server first.
    expect(store.getState().connectedStatus).toMatchObject({ healthy: false, error: passedReason });
    expect((await store.getState().routeUpload(file('next.wav'), { model: 'base' })).server.id).toBe('c');
    expect(posts(a)).toBe(1);
  });

  it('says what each server answered when none took the upload', async () => {
    a.upload = refuse(503);
    b.upload = drop;
    c.upload = refuse(500);
    await expect(store.getState().routeUpload(file('r.wav'), { model: 'base' })).rejects.toThrow(
      `${new URL(a.http.url).host}: refused with 503; Server B: Not reachable; Server C: refused with 500`,
    );
    expect(store.getState().routedJobs).toEqual({});
  });
});

describe('the one queue', () => {
  beforeEach(() => {
    // The same ids on both servers.
    a.jobs = [
      jobRecord('1', 'a-one.wav', '2026-03-01T10:00:00Z', 'complete'),
      jobRecord('2', 'a-two.wav', '2026-03-01T09:00:00Z'),
    ];
    b.jobs = [
      jobRecord('2', 'b-two.wav', '2026-03-01T09:30:00Z', 'processing'),
      jobRecord('1', 'b-one.wav', '2026-03-01T08:00:00Z', 'complete'),
    ];
    store.setState({ servers: store.getState().servers.filter((s) => s.id === 'b') });
    for (const [m, text] of [
      [a, 'from A'],
      [b, 'from B'],
    ] as const) {
      m.http.reply('GET', '/api/jobs/1/result', 200, {
        duration: 1,
        segments: [{ start: 0, end: 1, speaker: 'S0', text }],
        speakers: ['S0'],
        output_files: {},
      });
    }
  });

  const shown = () =>
    store
      .getState()
      .jobs.map((j) => `${j._server ?? 'A'}:${j.id}:${j.original_filename}${j._unreachable ? ' unreachable' : ''}`);

  it('holds every server’s jobs newest first, never mixing up jobs of the same id', async () => {
    await store.getState().refreshJobs();
    expect(shown()).toEqual(['A:1:a-one.wav', 'b:2:b-two.wav', 'A:2:a-two.wav', 'b:1:b-one.wav']);

    await Promise.all([store.getState().loadResult('1'), store.getState().loadResult('1', 'b')]);
    const { results } = store.getState();
    expect(results[jobKey(CONNECTED, '1')]?.segments[0].text).toBe('from A');
    expect(results[jobKey('b', '1')]?.segments[0].text).toBe('from B');

    b.http.reply('DELETE', '/api/jobs/1', 204);
    store.getState().updateJob('2', { progress: 0.5 }, 'b');
    expect(store.getState().jobs.map((j) => j.progress)).toEqual([0, 0.5, 0, 0]);
    await store.getState().clientOf('b')!.deleteJob('1');
    expect(b.http.requests.some((r) => r.method === 'DELETE' && r.url === '/api/jobs/1')).toBe(true);
    expect(a.http.requests.some((r) => r.method === 'DELETE')).toBe(false);
  });

  it('keeps the jobs of a server that stopped answering, marked, until it answers again', async () => {
    await store.getState().refreshJobs();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    b.up = false;
    await store.getState().refreshJobs();
    expect(shown()).toEqual([
      'A:1:a-one.wav',
      'b:2:b-two.wav unreachable',
      'A:2:a-two.wav',
      'b:1:b-one.wav unreachable',
    ]);
    expect(warn).toHaveBeenCalledWith('Failed to refresh jobs:', expect.anything());
    const marked = store.getState().jobs;
    await store.getState().refreshJobs();
    expect(store.getState().jobs).toBe(marked);

    b.up = true;
    b.jobs[0] = { ...b.jobs[0], status: 'complete', progress: 1 };
    await store.getState().refreshJobs();
    expect(shown()).toEqual(['A:1:a-one.wav', 'b:2:b-two.wav', 'A:2:a-two.wav', 'b:1:b-one.wav']);
    expect(store.getState().jobs[1].status).toBe('complete');

    // A server switched off leaves the queue.
    store.getState().setServers(store.getState().servers.map((s) => ({ ...s, enabled: false })));
    await store.getState().refreshJobs();
    expect(shown()).toEqual(['A:1:a-one.wav', 'A:2:a-two.wav']);
  });

  it('changes nothing while no server has anything new', async () => {
    await store.getState().refreshJobs();
    const first = store.getState().jobs;
    await store.getState().refreshJobs();
    expect(store.getState().jobs).toBe(first);
  });

  it('forgets the other servers’ jobs on disconnect, even those on their way', async () => {
    await store.getState().refreshJobs();
    const late = store.getState().refreshJobs();
    store.getState().disconnect();
    await late;
    expect(store.getState().jobs).toEqual([]);
  });
});
