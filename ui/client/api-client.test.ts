// The client runs here in happy-dom, whose fetch, XMLHttpRequest and WebSocket make real network
// connections (with cross-origin preflights, like the web view), against a real local server.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { ApiClient, DOWNLOAD_URL_LIFETIME_MS, REQUEST_TIMEOUT_MS } from './api-client';
import { parseMultipart, startTestServer, type TestServer } from '../test-support/fake-server';
import type { JobProgress } from './types';

let server: TestServer;
let client: ApiClient;

beforeAll(async () => {
  server = await startTestServer();
});
afterAll(async () => {
  await server.close();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  server.reset();
});

function connected(): ApiClient {
  client = new ApiClient();
  client.configure(server.url);
  return client;
}

/** How long a wait on the real network may take: generous, for a busy machine. */
const NETWORK_WAIT = { interval: 5, timeout: 10_000 };

/** Lets pending network callbacks run; setImmediate is never faked here. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

function track<T>(promise: Promise<T>) {
  const state: { done: boolean; value?: T; error?: unknown } = { done: false };
  promise.then(
    (value) => Object.assign(state, { done: true, value }),
    (error) => Object.assign(state, { done: true, error }),
  );
  return state;
}

describe('configure', () => {
  it.each([
    ['http://host:8765', 'http://host:8765'],
    ['http://host:8765/', 'http://host:8765'],
    ['http://host:8765//', 'http://host:8765/'],
    ['https://host/prefix/', 'https://host/prefix'],
    ['', ''],
  ])('%j gives the base URL %j', (url, base) => {
    const c = new ApiClient();
    c.configure(url);
    expect(c.baseUrl).toBe(base);
    expect(c.isConfigured()).toBe(base !== '');
  });

  it('starts unconfigured and sends nothing when configured', () => {
    const c = new ApiClient();
    expect(c.isConfigured()).toBe(false);
    c.configure(server.url);
    expect(server.requests).toHaveLength(0);
  });

  it('builds absolute URLs, percent-encoding only the download file name', () => {
    const c = connected();
    expect(c.downloadUrl('job1', 'a b.srt')).toBe(`${server.url}/api/jobs/job1/download/a%20b.srt`);
    expect(c.downloadUrl('job1', '#1 ?50%.json')).toBe(`${server.url}/api/jobs/job1/download/%231%20%3F50%25.json`);
    expect(c.absoluteUrl('/media/x.mp4')).toBe(`${server.url}/media/x.mp4`);
  });
});

describe('request', () => {
  it('sends the default JSON header, the method and the body', async () => {
    server.reply('PUT', '/api/things', 200, { ok: true });
    const answer = await connected().request('/api/things', { method: 'PUT', body: '{"a":1}' });
    expect(answer).toEqual({ ok: true });
    const [seen] = server.requests;
    expect(seen.method).toBe('PUT');
    expect(seen.headers['content-type']).toBe('application/json');
    expect(seen.body.toString()).toBe('{"a":1}');
    expect(connected().headers()).toEqual({ 'Content-Type': 'application/json' });
  });

  it("lets a caller's header replace the default of the same name", async () => {
    server.reply('GET', '/api/x', 200, {});
    await connected().request('/api/x', { headers: { 'content-type': 'text/plain', 'X-Extra': '1' } });
    expect(server.requests[0].headers['content-type']).toBe('text/plain');
    expect(server.requests[0].headers['x-extra']).toBe('1');
  });

  it.each([
    ['204 without body', 204, undefined, undefined],
    ['200 with an empty body', 200, '', undefined],
    ['200 with JSON', 200, [1, { a: 'b' }], [1, { a: 'b' }]],
    ['200 with JSON null', 200, 'null', null],
  ])('yields the answer for %s', async (_name, status, body, expected) => {
    server.reply('GET', '/api/x', status, body, 'application/json');
    await expect(connected().request('/api/x')).resolves.toEqual(expected);
  });

  it.each([
    ['a 500 with a text body', 500, 'Internal Server Error', 'HTTP 500'],
    ['a 404 with a detail', 404, { detail: 'Job not found' }, 'Job not found'],
    ['a 400 with an empty detail', 400, { detail: '' }, 'HTTP 400'],
    ['a 409 with JSON but no detail', 409, { error: 'x' }, 'HTTP 409'],
    ['a 502 with a JSON list', 502, [1, 2], 'HTTP 502'],
    [
      'a 422 with a structured detail',
      422,
      { detail: [{ loc: ['q'], msg: 'missing' }] },
      '[{"loc":["q"],"msg":"missing"}]',
    ],
    ['a 503 with a numeric detail', 503, { detail: 7 }, '7'],
  ])('fails for %s with its message', async (_name, status, body, message) => {
    server.reply('GET', '/api/x', status, body);
    await expect(connected().request('/api/x')).rejects.toHaveProperty('message', message);
  });

  it.each([
    ['/api/jobs', '/api/jobs'],
    ['/api/search?q=a+b', '/api/search?q=a+b'],
  ])('fails on an HTML page at %s naming the path without the base URL', async (path, named) => {
    server.reply('GET', path.split('?')[0], 200, '<!doctype html><html><body>hi</body></html>', 'text/html');
    const c = connected();
    await expect(c.request(path)).rejects.toHaveProperty('message', `Invalid JSON response from ${named}`);
    if (path === '/api/jobs') {
      await expect(c.listJobs()).rejects.toHaveProperty('message', 'Invalid JSON response from /api/jobs');
    }
  });

  it('keeps the URL an operation started with when configure runs meanwhile', async () => {
    let answer: (() => void) | undefined;
    server.route('GET', '/api/slow', (_r, res) => {
      answer = () => res.end('{"from":"first"}');
    });
    const c = connected();
    const pending = c.request('/api/slow');
    await server.waitForRequest((r) => r.url === '/api/slow');
    c.configure('http://127.0.0.1:9');
    answer!();
    await expect(pending).resolves.toEqual({ from: 'first' });
  });

  it('fails with an abort error when the server never answers within 30 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    server.route('GET', '/api/health', () => {
      // accepts the request and never answers
    });
    const outcome = track(connected().request('/api/health'));
    await server.waitForRequest((r) => r.url === '/api/health');
    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS - 1);
    await settle();
    expect(outcome.done).toBe(false);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(outcome.done).toBe(true), NETWORK_WAIT);
    expect(outcome.error).toMatchObject({ name: 'AbortError' });
  });

  it('counts reading the body against the 30 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    server.route('GET', '/api/jobs', (_r, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('[{"id":'); // the rest never comes
    });
    const outcome = track(connected().listJobs());
    await server.waitForRequest((r) => r.url === '/api/jobs');
    await settle();
    expect(outcome.done).toBe(false);
    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS);
    await vi.waitFor(() => expect(outcome.done).toBe(true), NETWORK_WAIT);
    expect(outcome.error).toMatchObject({ name: 'AbortError' });
  });

  it('fails with the network error when nothing listens', async () => {
    const c = new ApiClient();
    const closed = await startTestServer();
    c.configure(closed.url);
    await closed.close();
    await expect(c.health()).rejects.toBeInstanceOf(Error);
  });
});

describe('endpoints', () => {
  it('reads health, jobs and one job, passing unknown members through', async () => {
    server.reply('GET', '/api/health', 200, {
      status: 'ok',
      gpu: { available: false, device_name: 'CPU' },
      system: { platform: 'Linux' },
    });
    server.reply('GET', '/api/jobs', 200, [
      { id: 'a', status: 'queued', original_filename: 'x.wav', file_size: 10, progress: 0, extra: 1 },
      { id: 7, status: 'complete', progress: 1 },
      { status: 'orphan' },
      'garbage',
    ]);
    server.reply('GET', '/api/jobs/a', 200, { id: 'a', status: 'processing', progress: 0.5 });
    const c = connected();
    expect(await c.health()).toEqual({
      status: 'ok',
      gpu: { available: false, device_name: 'CPU' },
      system: { platform: 'Linux' },
    });
    const jobs = await c.listJobs();
    expect(jobs.map((j) => [j.id, j.status])).toEqual([
      ['a', 'queued'],
      ['7', 'complete'],
    ]);
    expect(jobs[0].extra).toBe(1);
    expect(jobs[1].original_filename).toBe('');
    expect((await c.getJob('a')).progress).toBe(0.5);
  });

  it('deletes a job and starts a model download, ignoring what they answer', async () => {
    server.reply('DELETE', '/api/jobs/j1', 200, { deleted: true });
    server.reply('POST', '/api/models/large-v3/download', 200, '');
    const c = connected();
    await expect(c.deleteJob('j1')).resolves.toBeUndefined();
    await expect(c.downloadModel('large-v3')).resolves.toBeUndefined();
    expect(server.requests.map((r) => `${r.method} ${r.url}`)).toEqual([
      'DELETE /api/jobs/j1',
      'POST /api/models/large-v3/download',
    ]);
    expect(server.requests[1].body.length).toBe(0);
  });

  const base = { name: 'base', downloaded: true, size_mb: 142 };
  it.each([
    ['a bare list', [base], [base]],
    ['a record with a models list', { models: [base], default: 'base' }, [base]],
    ['an empty record', {}, []],
    ['a models member that is not a list', { models: 'base' }, []],
    ['an empty body', '', []],
    ['entries without a name', [{ downloaded: true }, base], [base]],
  ])('lists models from %s', async (_name, body, expected) => {
    server.reply('GET', '/api/models', 200, body, 'application/json');
    await expect(connected().listModels()).resolves.toEqual(expected);
  });
});

describe('submitJob', () => {
  const file = () => new File(['RIFF-fake-audio'], 'meeting 1.wav', { type: 'audio/wav' });

  it('sends exactly the given parts in order, without a JSON content type', async () => {
    server.reply('POST', '/api/jobs', 200, { id: 'j1', status: 'queued' });
    const job = await connected().submitJob(file(), {
      model: 'base',
      diarize: false,
      output_formats: ['json', 'txt', 'srt'],
    });
    expect(job).toMatchObject({ id: 'j1', status: 'queued' });
    const [seen] = server.requests;
    expect(seen.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(parseMultipart(seen)).toEqual([
      { name: 'file', filename: 'meeting 1.wav', value: 'RIFF-fake-audio' },
      { name: 'model', filename: undefined, value: 'base' },
      { name: 'diarize', filename: undefined, value: 'false' },
      { name: 'output_formats', filename: undefined, value: '["json","txt","srt"]' },
    ]);
  });

  it.each([
    [
      'every option',
      {
        model: 'small',
        language: 'de',
        num_speakers: 3,
        diarize: true,
        output_formats: ['docx'],
        output_name_template: '{original}_{date}',
      },
      [
        ['model', 'small'],
        ['language', 'de'],
        ['num_speakers', '3'],
        ['diarize', 'true'],
        ['output_formats', '["docx"]'],
        ['output_name_template', '{original}_{date}'],
      ],
    ],
    [
      'zero speakers and an empty format list',
      { num_speakers: 0, output_formats: [] },
      [
        ['num_speakers', '0'],
        ['output_formats', '[]'],
      ],
    ],
    ['empty texts', { model: '', language: '', output_name_template: '' }, []],
    ['no options', {}, []],
  ])('sends %s', async (_name, options, expected) => {
    server.reply('POST', '/api/jobs', 201, { id: 'j2' });
    await connected().submitJob(file(), options);
    const parts = parseMultipart(server.requests[0]);
    expect(parts[0].name).toBe('file');
    expect(parts.slice(1).map((p) => [p.name, p.value])).toEqual(expected);
  });

  it.each([
    ['a refusal with a detail', 413, { detail: 'File too large' }, 'File too large'],
    ['a refusal without JSON', 500, 'boom', 'HTTP 500'],
    ['a success that is not JSON', 200, '<html></html>', 'Invalid JSON response from /api/jobs'],
    ['a success with an empty body', 200, '', 'Invalid JSON response from /api/jobs'],
  ])('fails on %s', async (_name, status, body, message) => {
    server.reply('POST', '/api/jobs', status, body);
    await expect(connected().submitJob(file(), {})).rejects.toHaveProperty('message', message);
  });

  it('is never cut off, however long the upload takes', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    let answer: (() => void) | undefined;
    server.route('POST', '/api/jobs', (_r, res) => {
      answer = () => {
        res.setHeader('Content-Type', 'application/json');
        res.end('{"id":"late"}');
      };
    });
    // The real XMLHttpRequest, watched for a time limit set on it.
    const limits: number[] = [];
    const Original = globalThis.XMLHttpRequest;
    vi.stubGlobal(
      'XMLHttpRequest',
      class extends Original {
        send(body?: Document | XMLHttpRequestBodyInit | null) {
          limits.push(this.timeout ?? 0); // happy-dom leaves it unset; browsers start at 0
          super.send(body);
        }
      },
    );
    const outcome = track(connected().submitJob(file(), {}));
    await server.waitForRequest((r) => r.url === '/api/jobs');
    expect(limits).toEqual([0]);
    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS * 4);
    await settle();
    expect(outcome.done).toBe(false);
    answer!();
    await vi.waitFor(() => expect(outcome.done).toBe(true), NETWORK_WAIT);
    expect(outcome.error).toBeUndefined();
    expect(outcome.value).toMatchObject({ id: 'late' });
  });
});

describe('downloadFile', () => {
  it('hands the bytes to the web view as a download and releases them after 60 seconds', async () => {
    server.reply('GET', '/api/jobs/j1/download/talk.srt', 200, '1\n00:00:00,000 --> 00:00:01,000\nHi\n');
    const blobs: Blob[] = [];
    const create = vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      blobs.push(blob as Blob);
      return 'blob:download-1';
    });
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const clicked: { href: string; download: string; connected: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.href, download: this.download, connected: this.isConnected });
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    await connected().downloadFile('j1', 'talk.srt');
    expect(create).toHaveBeenCalledOnce();
    expect(await blobs[0].text()).toBe('1\n00:00:00,000 --> 00:00:01,000\nHi\n');
    expect(clicked).toEqual([{ href: 'blob:download-1', download: 'talk.srt', connected: false }]);
    expect(server.requests[0].headers['content-type']).toBeUndefined();

    vi.advanceTimersByTime(DOWNLOAD_URL_LIFETIME_MS - 1);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith('blob:download-1');
  });

  it('asks for a stored name holding "#", "?" and "%" whole', async () => {
    server.reply('GET', '/api/jobs/j1/download/%231%20(final)%3F%25.json', 200, '{}');
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:download-2');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    await connected().downloadFile('j1', '#1 (final)?%.json');
    expect(click).toHaveBeenCalledOnce();
  });

  it('fails with the download status and starts no download', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    await expect(connected().downloadFile('j1', 'missing.txt')).rejects.toHaveProperty(
      'message',
      'Download failed: HTTP 404',
    );
    expect(click).not.toHaveBeenCalled();
  });
});

describe('subscribeProgress', () => {
  function recordSocketUrls(): string[] {
    const urls: string[] = [];
    const Original = globalThis.WebSocket;
    vi.stubGlobal(
      'WebSocket',
      class extends Original {
        constructor(url: string | URL, protocols?: string | string[]) {
          urls.push(String(url));
          super(url, protocols);
        }
      },
    );
    return urls;
  }

  it('passes on whole messages that carry progress and drops the rest', async () => {
    const urls = recordSocketUrls();
    let serverClosed!: () => void;
    const closedByServer = new Promise<void>((resolve) => (serverClosed = resolve));
    server.socket('/api/jobs/j1/progress', (socket) => {
      socket.send('not json');
      socket.send(JSON.stringify({ message: 'no progress here' }));
      socket.send(JSON.stringify([0.3]));
      socket.send('null');
      socket.send(JSON.stringify({ progress: 0.5, message: 'Transcribing', stage: 2 }));
      socket.send(JSON.stringify({ progress: null }));
      socket.send(JSON.stringify({ progress: 1, message: 'Done' }));
      socket.close();
      socket.on('close', () => serverClosed());
    });
    const seen: JobProgress[] = [];
    const unsubscribe = connected().subscribeProgress('j1', (p) => seen.push(p));
    await vi.waitFor(() => expect(seen).toHaveLength(3), NETWORK_WAIT);
    await closedByServer;
    expect(urls).toEqual([`ws://127.0.0.1:${server.port}/api/jobs/j1/progress`]);
    expect(seen).toEqual([
      { progress: 0.5, message: 'Transcribing', stage: 2 },
      { progress: null },
      { progress: 1, message: 'Done' },
    ]);
    unsubscribe();
    unsubscribe();
  });

  it('stops delivering and closes the socket when unsubscribed', async () => {
    let clientGone!: () => void;
    const gone = new Promise<void>((resolve) => (clientGone = resolve));
    let push: ((n: number) => void) | undefined;
    server.socket('/api/jobs/j2/progress', (socket) => {
      push = (n) => socket.send(JSON.stringify({ progress: n, message: '' }));
      socket.on('close', () => clientGone());
      push(0.1);
    });
    const seen: unknown[] = [];
    const unsubscribe = connected().subscribeProgress('j2', (p) => seen.push(p));
    await vi.waitFor(() => expect(seen).toHaveLength(1), NETWORK_WAIT);
    unsubscribe();
    push!(0.2);
    await gone;
    expect(seen).toEqual([{ progress: 0.1, message: '' }]);
  });

  it('opens wss:// on the same host and port for an https base URL', () => {
    const urls = recordSocketUrls();
    const c = new ApiClient();
    c.configure('https://transcribe.example:8443/');
    const unsubscribe = c.subscribeProgress('abc', () => {});
    unsubscribe();
    expect(urls).toEqual(['wss://transcribe.example:8443/api/jobs/abc/progress']);
  });

  it('ends silently when the channel cannot be opened', async () => {
    const c = new ApiClient();
    c.configure('not a url');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const unsubscribe = c.subscribeProgress('x', () => {});
    expect(() => unsubscribe()).not.toThrow();
    expect(warn).toHaveBeenCalled();
  });
});
