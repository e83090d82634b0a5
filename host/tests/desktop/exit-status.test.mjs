// Exit statuses of the shipped program: 0 once its window is closed, 101 with a message on
// standard error when start-up fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { processMark, startXvfb } from './harness.mjs';

const BIN = process.env.QUORVANE_BIN;
const CLOSE_WINDOW = process.env.QUORVANE_CLOSE_WINDOW;

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
}

function scratchEnv(t, extra = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-exit-'));
  const mark = processMark();
  t.after(async () => {
    await mark.ended();
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });
  const env = { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache'), ...mark.env, ...extra };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  return env;
}

const headless = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, GDK_BACKEND: undefined };

test('the window carries the identity, and closing it ends the program with status 0', async (t) => {
  const xvfb = await startXvfb();
  t.after(() => xvfb.stop());
  const env = scratchEnv(t, { DISPLAY: xvfb.display, WAYLAND_DISPLAY: undefined });
  const app = run(BIN, [], env);
  // Waits for the mapped window, then sends it the window manager's close request.
  const closer = await run(CLOSE_WINDOW, ['Quorvane', '30000'], env);
  assert.equal(closer.code, 0, closer.stderr);
  const seen = closer.stdout.trim().split('\n');
  assert.ok(seen.includes('size 1200x800'), closer.stdout);
  assert.ok(seen.includes('class app.quorvane.Desktop Quorvane'), closer.stdout);
  assert.ok(seen.includes('icon 32x32 #4F46E5FF'), closer.stdout);
  const { code, signal, stderr } = await app;
  assert.equal(signal, null);
  assert.equal(code, 0, stderr);
});

test('without a display the event loop cannot start: 101 and the reason', async (t) => {
  const env = scratchEnv(t, headless);
  // GTK's own --display option is not read either: the program takes no arguments.
  for (const args of [[], ['--display=:0'], ['--automation']]) {
    const { code, stderr } = await run(BIN, args, env);
    assert.equal(code, 101, `args ${args}: ${stderr}`);
    assert.match(stderr, /^Quorvane: error while running the application: Cannot open display/m);
  }
});

test('a context thread that cannot get its 8 MiB stack: 101 and a message saying so', async (t) => {
  const env = scratchEnv(t, headless);
  const THREAD = /cannot create the application context thread with an 8 MiB stack/;
  const LATER = /error while running the application|application context failed/;
  const at = (bytes) => run('prlimit', [`--as=${bytes}`, BIN], env);
  // Below some address-space limit the libraries cannot even be loaded; well above it, start-up
  // gets as far as the display. The smallest limit at which the program reaches its own start-up
  // code is where the thread's stack is the first thing that no longer fits.
  const MiB = 1024 * 1024;
  let lo = 16 * MiB;
  let hi = 8192 * MiB;
  const top = await at(hi);
  assert.match(top.stderr, LATER, 'the program must start when the limit is generous');
  while (hi - lo > 64 * 1024) {
    const mid = Math.floor((lo + hi) / 2 / 4096) * 4096;
    const r = await at(mid);
    if (THREAD.test(r.stderr) || LATER.test(r.stderr)) hi = mid;
    else lo = mid;
  }
  const failed = await at(hi);
  assert.equal(failed.code, 101, failed.stderr);
  assert.match(failed.stderr, THREAD);
  assert.equal(failed.stderr.trim().split('\n').length, 1, failed.stderr);
  // With room for the stack, the same program gets past the thread.
  const roomier = await at(hi + 16 * MiB);
  assert.equal(roomier.code, 101);
  assert.match(roomier.stderr, /error while running the application: Cannot open display/);
});
