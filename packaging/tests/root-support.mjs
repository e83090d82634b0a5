// What the clean-root tests share: a fresh copy of the clean root, running in it, finding the
// processes started in it again, and looking at the screen of the X server they draw on.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer, request } from 'node:http';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from '../../host/tests/desktop/harness.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const IN_ROOT = join(HERE, 'in-root');

/** The file a variable of the test's environment names; it must exist. */
export function requiredFile(name) {
  const value = process.env[name];
  if (!value || !existsSync(value)) throw new Error(`${name} must name an existing file`);
  return value;
}

export function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed (${r.status}): ${r.stderr}${r.stdout}`);
  return r.stdout;
}

/** A fresh copy of the clean root (the tarball $QUORVANE_CLEAN_ROOT names) at `dir`. */
export function unpackCleanRoot(dir) {
  mkdirSync(dir);
  run('tar', ['-C', dir, '-xf', requiredFile('QUORVANE_CLEAN_ROOT')]);
}

/** Starts `args` inside `root` (see in-root); its output is collected in `log()`. */
export function spawnInRoot(root, args, env) {
  const child = spawn(IN_ROOT, [root, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, log: () => log };
}

// Every process started inside a root for one run carries this variable, so that it can be
// found again (WebKit's helpers included).
export const MARK = 'QUORVANE_CLEAN_ROOT_RUN';

/** Processes in `root` that carry the mark, with their executable and the files they have mapped. */
export function marked(root, mark) {
  const needle = `${MARK}=${mark}\0`;
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').includes(needle)) continue;
      if (readlinkSync(`/proc/${entry}/root`) !== root) continue;
      const maps = readFileSync(`/proc/${entry}/maps`, 'utf8').split('\n')
        .map((line) => line.split(/\s+/).slice(5).join(' ')).filter((p) => p.startsWith('/'));
      found.push({ pid: Number(entry), exe: readlinkSync(`/proc/${entry}/exe`), maps: [...new Set(maps)] });
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

/** Waits for the marked processes to end, then kills what is left. */
export async function ended(root, mark) {
  try {
    await waitFor(() => marked(root, mark).length === 0, { timeout: 15000, what: 'the app to end' });
  } catch {
    for (const p of marked(root, mark)) try { process.kill(p.pid, 'SIGKILL'); } catch {}
  }
}

/** True once the screen shows a drawn page (more than a few shades) that held still between two looks. */
export function settledScreen(display, size) {
  let previous = null;
  return () => {
    const r = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', size, '-i', display,
      '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 64 << 20 });
    if (r.status !== 0 || !r.stdout.length) return false;
    const shades = new Set(r.stdout).size;
    const same = previous !== null && previous.equals(r.stdout);
    previous = r.stdout;
    return shades > 8 && same;
  };
}

export function screenshot(display, file, size) {
  run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', size, '-i', display, '-frames:v', '1', file]);
}

/** The sizes of the top-level windows titled "Quorvane" (GTK's own helper windows included). */
export function windowSizes(display) {
  const r = spawnSync('xwininfo', ['-display', display, '-root', '-children'], { encoding: 'utf8' });
  return [...(r.stdout || '').matchAll(/"Quorvane":.*?\s(\d+)x(\d+)[+-]/g)].map((m) => `${m[1]}x${m[2]}`);
}

/** A proxy in front of `target` that notes every request (method, path, origin) in `requests`. */
export function startRecorder(target, requests) {
  const upstream = new URL(target);
  const proxy = createServer((req, res) => {
    requests.push({ method: req.method, path: req.url, origin: req.headers.origin });
    const out = request({ host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => { res.writeHead(answer.statusCode, answer.headers); answer.pipe(res); });
    out.on('error', () => res.destroy());
    req.pipe(out);
  });
  return new Promise((resolve) => proxy.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${proxy.address().port}`, close: () => proxy.close() })));
}

/**
 * Opens the connect screen of a window that `start` launches, connects it to `serverUrl` as a user
 * would (X events) and saves pictures of both screens as `<shots>-connect.png` and
 * `<shots>-connected.png`. Resolves with the requests the app sent, once the job list was asked for.
 */
export async function connectAsUser({ display, serverUrl, typeText, shots, log }) {
  const requests = [];
  const recorder = await startRecorder(serverUrl, requests);
  try {
    await waitFor(() => windowSizes(display).includes('1200x800'),
      { timeout: 60000, what: `a 1200x800 window (${windowSizes(display)}; ${log()})` });
    // The connect screen: a page drawn, asking nothing of the server yet.
    await waitFor(settledScreen(display, '1200x800'), { timeout: 60000, interval: 250, what: 'the page to draw' });
    screenshot(display, `${shots}-connect.png`, '1200x800');
    assert.deepEqual(requests, []);

    run(typeText, ['Quorvane', 'click', '600', '405', 'key', 'ctrl+a', 'text', recorder.url, 'key', 'Return'],
      { env: { ...process.env, DISPLAY: display } });
    await waitFor(() => requests.some((r) => r.path.startsWith('/api/jobs')), { timeout: 30000, what: 'the job list request' });
    assert.ok(requests.some((r) => r.path.startsWith('/api/health')));
    for (const r of requests) assert.equal(r.origin, 'quorvane://localhost', `${r.method} ${r.path}`);
    // A picture of the main layout for people to look at; running jobs' spinners may keep it moving.
    await waitFor(settledScreen(display, '1200x800'), { timeout: 15000, interval: 250 }).catch(() => {});
    screenshot(display, `${shots}-connected.png`, '1200x800');
    return requests;
  } finally {
    recorder.close();
  }
}
