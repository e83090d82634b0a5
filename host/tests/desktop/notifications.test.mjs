// Desktop notifications from the real window: a job that ends and an editorial merge that ends while
// the user is in another program are told by a notification daemon on a private D-Bus session bus
// (python3-dbusmock's), nothing is told while the window has the focus, and clicking a notification
// raises the window on what it tells of.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ORIGIN, homeEnv, startDesktop, startServer, waitFor } from './harness.mjs';
import { api, ingestDocument, reviewSegment } from './video-fixture.mjs';

const ENTER = '\uE007';
const home = mkdtempSync(join(tmpdir(), 'quorvane-notifications-'));
const daemonLog = join(home, 'notification-daemon.log');
let bus;
let daemon;
let server;
let desktop;
let app;
let doc;

// A session bus of the test's own, so that no desktop's notification daemon is reached.
function startBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ address: out.trim(), process: child });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
}

const busEnv = () => ({ ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address });

// The daemon as GNOME's answers, with actions (so a notification can be clicked); every call it
// gets goes to its log.
async function startDaemon() {
  const child = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--template', 'notification_daemon', '-l', daemonLog,
    '-p', JSON.stringify({ capabilities: 'actions body body-markup icon-static persistence' })],
  { env: busEnv(), stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const up = spawnSync('gdbus', ['wait', '--session', '--timeout', '30', 'org.freedesktop.Notifications'], { env: busEnv(), encoding: 'utf8' });
  assert.equal(up.status, 0, `the notification daemon did not start: ${up.stderr}${err}`);
  return child;
}

// Every Notify the daemon received: its id (the daemon numbers them from 1), summary and body.
function received() {
  if (!existsSync(daemonLog)) return [];
  const lines = readFileSync(daemonLog, 'utf8').split('\n').filter((l) => / Notify /.test(l));
  return lines.map((line, i) => {
    const [, app, summary, body] = /Notify "([^"]*)" \d+ "[^"]*" "([^"]*)" "([^"]*)"/.exec(line) ?? [];
    return { id: i + 1, app, summary, body, line };
  });
}

// What the daemon got and what the page was in, for a failure's message.
async function state() {
  const page = await app.execute(`return { focused: document.hasFocus(), permission: Notification.permission, url: location.href,
    rows: [...document.querySelectorAll('[data-testid="job-row"]')].map((r) => r.textContent + ' ' + r.dataset.status) }`);
  return `${JSON.stringify(page)}\n${existsSync(daemonLog) ? readFileSync(daemonLog, 'utf8') : '(no daemon log)'}`;
}

// What the daemon sends when the user clicks a notification's body.
function click(id) {
  const r = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications',
    '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.DBus.Mock.EmitSignal',
    'org.freedesktop.Notifications', 'ActionInvoked', 'us', `[<uint32 ${id}>, <"default">]`], { env: busEnv(), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
}

// Another program's window takes the keyboard focus until `give back` (its end).
async function focusElsewhere() {
  const other = spawn(process.env.QUORVANE_OTHER_WINDOW, [], {
    env: { ...process.env, DISPLAY: desktop.display }, stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    other.stdout.once('data', resolve);
    other.on('exit', (code) => reject(new Error(`other_window ended (${code})`)));
  });
  await waitFor(async () => !(await app.execute('return document.hasFocus()')), { what: 'the window to lose the focus' });
  return { giveBack: () => other.stdin.end() };
}

const hasFocus = () => app.execute('return document.hasFocus()');

// The status the Transcribe view's queue shows for the job of a file.
const rowStatus = (name) => app.execute(`return [...document.querySelectorAll('[data-testid="job-row"]')]
  .find((row) => row.querySelector('[data-testid="job-name"]')?.textContent === arguments[0])?.dataset.status`, [name]);

// A move within the page, as its own links make it.
const goTo = (path) => app.execute('history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"))', [path]);

// Drops recordings on the Transcribe view's file input, as the file chooser hands them over.
async function upload(files) {
  await app.execute(`const dt = new DataTransfer();
    for (const [name, base64] of arguments[0]) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      dt.items.add(new File([bytes], name, { type: 'audio/wav' }));
    }
    const input = document.querySelector('[data-testid="file-input"]');
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));`,
  [files.map(([name, bytes]) => [name, bytes.toString('base64')])]);
}

function speech(words) {
  const file = join(home, 'speech.wav');
  const r = spawnSync('espeak-ng', ['-w', file, words]);
  assert.equal(r.status, 0, String(r.stderr));
  return readFileSync(file);
}

async function jobsNamed(name) {
  return (await api(server.url, '/api/jobs')).filter((j) => j.original_filename === name);
}

async function ended(name) {
  return waitFor(async () => {
    const [job] = await jobsNamed(name);
    return job && ['complete', 'failed'].includes(job.status) && job;
  }, { timeout: 90000, interval: 250, what: `${name} to end` });
}

before(async () => {
  bus = await startBus();
  daemon = await startDaemon();
  const dataDir = join(home, 'server');
  server = await startServer(dataDir);
  doc = await ingestDocument(server.url, dataDir, 'Board 2026-03-02', [{ seconds: 3, words: 'The board is in session.' }]);
  await reviewSegment(server.url, doc.segments[0].id, [{ start: 0, end: 2, speaker: 'SPEAKER_00', text: 'The board is in session.' }]);

  // No accessibility bus: the private session bus would start one for the window.
  desktop = await startDesktop({ env: { ...homeEnv(home), DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' } });
  app = await desktop.launch();
  await app.waitForLoad();
  const field = await app.element('#server-url');
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text: server.url + ENTER });
  await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]')`), { what: 'the main layout' });
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  daemon?.kill();
  bus?.process.kill();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('the app may notify from its own pages without asking', async () => {
  assert.equal(await app.execute('return Notification.permission'), 'granted');
});

test('a job that ends while the window has the focus is not told on the desktop', async () => {
  assert.equal(await hasFocus(), true);
  await upload([['Focused.wav', speech('Nothing to tell.')]]);
  const job = await ended('Focused.wav');
  assert.equal(job.status, 'complete');
  await waitFor(() => rowStatus('Focused.wav').then((status) => status === 'complete'),
    { timeout: 30000, what: 'the queue to show the job complete' });
  assert.deepEqual(received(), []);
});

test('jobs that end while the user is elsewhere are told, and a click raises the window on the results', async () => {
  const away = await focusElsewhere();
  try {
    await upload([['Minutes.wav', speech('The minutes of the last meeting are approved.')],
      ['Broken.wav', Buffer.from('this is not a recording')]]);
    const [done, broken] = [await ended('Minutes.wav'), await ended('Broken.wav')];
    assert.equal(done.status, 'complete');
    assert.equal(broken.status, 'failed');
    const told = await waitFor(() => received().length === 2 && received(), { timeout: 30000 })
      .catch(async (e) => assert.fail(`two notifications: ${e.message}\n${await state()}`));
    const byTitle = Object.fromEntries(told.map((n) => [n.summary, n]));
    assert.equal(byTitle['Transcription complete']?.body, 'Minutes.wav', told.map((n) => n.line).join('\n'));
    assert.ok(byTitle['Transcription failed']?.body.startsWith('Broken.wav: '), byTitle['Transcription failed']?.line);
    assert.ok(told.every((n) => n.app === 'Quorvane'));
    assert.equal(await hasFocus(), false, 'a notification alone does not take the focus');

    click(byTitle['Transcription complete'].id);
    await waitFor(hasFocus, { what: 'the window to be raised' });
    await waitFor(async () => (await app.url()) === `${APP_ORIGIN}/results/${done.id}`, { what: "the job's results" });
  } finally {
    away.giveBack();
  }
});

test('a merge that ends while the user is elsewhere is told, and a click opens the document', async () => {
  await goTo(`/editorial/${doc.id}`);
  const mergeButton = `[...document.querySelectorAll('button')].find((b) => b.textContent.includes('Merge & Export'))`;
  await waitFor(() => app.execute(`return !!${mergeButton}`), { timeout: 30000, what: 'the merge button' });
  const before = received().length;
  const away = await focusElsewhere();
  try {
    await app.execute(`${mergeButton}.click()`);
    const told = await waitFor(() => received().length > before && received()[before], { timeout: 60000 })
      .catch(async (e) => assert.fail(`the merge notification: ${e.message}\n${await state()}`));
    assert.equal(told.summary, 'Merge complete', told.line);
    assert.equal(told.body, 'Board 2026-03-02: exports and captions are ready');
    // The user went on elsewhere in the window meanwhile; the click comes back to the document.
    await goTo('/search');
    click(told.id);
    await waitFor(hasFocus, { what: 'the window to be raised' });
    await waitFor(async () => (await app.url()) === `${APP_ORIGIN}/editorial/${doc.id}`, { what: 'the document' });
  } finally {
    away.giveBack();
  }
});
