// The real window as a screen reader meets it: the app runs under Xvfb with an accessibility bus
// (at-spi2-core, started by a session bus of the test's own), and its tree is read over AT-SPI:
// the window's name, the sidebar as a list of named places, a name on every button, the
// segment editor's transcript rows and player; then a button pressed through the tree acts in
// the page, and the tree follows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ORIGIN, startServer, waitFor } from './harness.mjs';
import { api, ingestDocument } from './video-fixture.mjs';
import { openConnectedApp } from './video-window.mjs';

const APP = 'app.quorvane.Desktop';
const TREE_TOOL = new URL('./atspi_tree.py', import.meta.url).pathname;
const home = mkdtempSync(join(tmpdir(), 'quorvane-accessibility-'));
let server;
let bus;
let desktop;
let app;
let rows;

/**
 * A session bus of the test's own, in its own process group: the accessibility bus it starts goes
 * with it, its socket in the test's folder (by default it is one path for every user's session).
 */
function startSessionBus() {
  const runtime = join(home, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime, HOME: home },
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  return new Promise((resolve, reject) => {
    daemon.once('error', reject);
    daemon.stdout.once('data', (d) => resolve({ address: String(d).trim(), process: daemon }));
  });
}

function atspi(...args) {
  const run = spawnSync('/usr/bin/python3', [TREE_TOOL, ...args], {
    env: { ...process.env, DISPLAY: desktop.display, DBUS_SESSION_BUS_ADDRESS: bus.address },
    encoding: 'utf8',
    timeout: 30_000,
  });
  if (run.status === 2) return undefined;
  assert.equal(run.status, 0, `atspi_tree.py ${args.join(' ')}: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

const tree = () => atspi('tree', APP);

function findAll(node, test, out = []) {
  if (test(node)) out.push(node);
  for (const child of node.children) findAll(child, test, out);
  return out;
}
const find = (node, test) => findAll(node, test)[0];
const named = (role, name) => (n) => n.role === role && n.name === name;

/** Waits until the tree holds what `check` looks for, and gives it. */
function treeWith(check, what) {
  return waitFor(() => {
    const root = tree();
    return root && check(root);
  }, { timeout: 20_000, interval: 250, what });
}

before(async () => {
  const dataDir = join(home, 'server');
  server = await startServer(dataDir);
  const doc = await ingestDocument(server.url, dataDir, 'Committee 2026-11-10', [
    { seconds: 3, words: 'The committee will now hear the first item.' },
  ]);
  const [segment] = doc.segments;
  rows = (await api(server.url, `/api/editorial/documents/${doc.id}/segments`))[0].transcript_segments;
  bus = await startSessionBus();
  ({ desktop, app } = await openConnectedApp(home, server.url, { DBUS_SESSION_BUS_ADDRESS: bus.address }));
  await app.navigate(`${APP_ORIGIN}/editorial/${doc.id}/segment/${segment.id}`);
  await waitFor(() => app.execute(`return document.querySelectorAll('[data-testid="transcript-row"]').length > 0`), {
    timeout: 30_000,
    what: 'the segment editor',
  });
});

after(async () => {
  await desktop?.stop();
  if (bus) process.kill(-bus.process.pid, 'SIGTERM');
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('the window is named for the app, and its page is the document inside it', async () => {
  const root = await treeWith((r) => find(r, (n) => n.role === 'document web') && r, 'the page in the tree');
  const frame = find(root, (n) => n.role === 'frame');
  assert.equal(frame.name, 'Quorvane');
  assert.equal(find(frame, (n) => n.role === 'document web').name, 'Quorvane');
});

test('the sidebar is a navigation list of the eight places, each a named button', async () => {
  const nav = await treeWith((r) => find(r, named('landmark', 'Main')), 'the navigation landmark');
  const list = find(nav, (n) => n.role === 'list');
  assert.ok(list, 'the navigation holds a list');
  const items = list.children.filter((n) => n.role === 'list item');
  assert.deepEqual(
    items.map((item) => find(item, (n) => n.role === 'push button')?.name),
    ['Transcribe', 'Editorial', 'Search', 'Meetings', 'Archive', 'Results', 'Speakers', 'Settings'],
  );
});

test('every button has a name, the icon-only ones by what they do', async () => {
  const root = await treeWith((r) => find(r, named('push button', 'Split segment')) && r, 'the row buttons');
  const buttons = findAll(root, (n) => n.role === 'push button' || n.role === 'toggle button');
  assert.deepEqual(buttons.filter((b) => b.name.trim() === '').map((b) => b.role), []);
  const names = new Set(buttons.map((b) => b.name));
  for (const name of [
    'Back',
    'Rewind 5s (F3)',
    'Rewind 1s',
    'Play/Pause (Space)',
    'Forward 1s',
    'Forward 5s (F4)',
    'Split segment',
    'Delete segment',
  ]) {
    assert.ok(names.has(name), `a button named "${name}"`);
  }
});

test('the transcript rows are a list whose items hold the speaker and the text, and the player is named', async () => {
  const root = await treeWith((r) => find(r, named('list', 'Transcript rows')) && r, 'the transcript rows');
  const items = find(root, named('list', 'Transcript rows')).children.filter((n) => n.role === 'list item');
  assert.equal(items.length, rows.length);
  for (const item of items) {
    assert.ok(find(item, named('entry', 'Speaker')), 'a speaker field in each row');
    assert.ok(find(item, named('entry', 'Text')), 'a text field in each row');
  }
  const player = find(root, (n) => n.role === 'video');
  assert.ok(player, 'the video player is in the tree');
  assert.equal(player.name, 'Video of part-01.webm');
});

test('a button pressed through the tree acts in the page, and the tree follows', async () => {
  const pressed = await waitFor(() => atspi('press', APP, 'push button', 'Add Segment'), { what: 'Add Segment' });
  assert.ok(pressed.action, 'the button offers an action');
  await waitFor(
    () => app.execute(`return document.querySelectorAll('[data-testid="transcript-row"]').length === arguments[0]`, [
      rows.length + 1,
    ]),
    { what: 'a row added in the page' },
  );
  await treeWith(
    (r) =>
      find(r, named('list', 'Transcript rows'))?.children.filter((n) => n.role === 'list item').length ===
      rows.length + 1,
    'the added row in the tree',
  );
});
