// The Debian packages installed with apt into a fresh copy of the clean root (packaging/clean-root),
// from their Depends alone (no Recommends: what the programs cannot do without must be a
// dependency): the packaged server runs as its systemd unit starts it, and the packaged app,
// started as its desktop entry says under Xvfb, opens its window on the system's libraries and
// connects to it as a user does.
//
// The packages apt downloads are kept beside the clean root's tarball, so that a later run only
// fetches the package lists. Where the package registry cannot be reached the test is skipped.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { startXvfb, waitFor } from '../../host/tests/desktop/harness.mjs';
import { IN_ROOT, MARK, connectAsUser, ended, marked, requiredFile, run, spawnInRoot, unpackCleanRoot } from './root-support.mjs';

const CLIENT_DEB = requiredFile('QUORVANE_CLIENT_DEB');
const SERVER_DEB = requiredFile('QUORVANE_SERVER_DEB');
const TYPE_TEXT = requiredFile('QUORVANE_TYPE_TEXT');
const CLOSE_WINDOW = requiredFile('QUORVANE_CLOSE_WINDOW');
const SHOTS = process.env.QUORVANE_ARTIFACTS || tmpdir();
const SKIPPED = 77;

const work = mkdtempSync(join(tmpdir(), 'quorvane-deb-root-'));
const root = join(work, 'root');
const downloads = join(dirname(requiredFile('QUORVANE_CLEAN_ROOT')), 'apt-archives');
const archives = join(root, 'var/cache/apt/archives');
const rootEnv = { HOME: '/root', PATH: '/usr/local/bin:/usr/bin:/bin', LANG: 'C.UTF-8' };
let xvfb;
let server;

const inRoot = (...args) => spawnSync(IN_ROOT, [root, ...args], { encoding: 'utf8', env: rootEnv, maxBuffer: 64 << 20 });

// The downloads of earlier runs go in, the new ones come back out (each file whole, by rename).
function reuseDownloads() {
  mkdirSync(downloads, { recursive: true });
  for (const deb of readdirSync(downloads).filter((f) => f.endsWith('.deb'))) {
    try { linkSync(join(downloads, deb), join(archives, deb)); } catch { copyFileSync(join(downloads, deb), join(archives, deb)); }
  }
}
function keepDownloads() {
  for (const deb of readdirSync(archives).filter((f) => f.endsWith('.deb'))) {
    if (existsSync(join(downloads, deb))) continue;
    const partial = join(downloads, `.${deb}.${process.pid}`);
    copyFileSync(join(archives, deb), partial);
    renameSync(partial, join(downloads, deb));
  }
}

function install() {
  const update = inRoot('apt-get', 'update');
  if (update.status !== 0 || /^(W|E): Failed to fetch/m.test(update.stdout + update.stderr)) {
    console.log(`deb-clean-root: skipped, the package registry cannot be reached from the clean root:\n${update.stderr}`);
    process.exit(SKIPPED);
  }
  mkdirSync(join(root, 'tmp/debs'));
  for (const deb of [CLIENT_DEB, SERVER_DEB]) copyFileSync(deb, join(root, 'tmp/debs', basename(deb)));
  reuseDownloads();
  // A throwaway root: dpkg need not wait for each file to reach the disk.
  const r = inRoot('env', 'DEBIAN_FRONTEND=noninteractive', 'apt-get', 'install', '--yes', '--no-install-recommends',
    '-o', 'DPkg::Options::=--force-unsafe-io', `/tmp/debs/${basename(CLIENT_DEB)}`, `/tmp/debs/${basename(SERVER_DEB)}`);
  assert.equal(r.status, 0, `apt-get install failed:\n${r.stdout.slice(-4000)}\n${r.stderr}`);
  keepDownloads();
}

// The packaged server, started as its unit's ExecStart says (on a free port, not the default
// one, which this machine may be using), with its data where the unit puts it.
async function startPackagedServer() {
  const unit = readFileSync(join(root, 'usr/lib/systemd/user/quorvane-server.service'), 'utf8');
  const command = /^ExecStart=(.+)$/m.exec(unit)[1].split(' ');
  const started = spawnInRoot(root, [...command, '--listen', '127.0.0.1:0'], rootEnv);
  const url = await waitFor(() => /Listening on (http:\/\/\S+)/.exec(started.log())?.[1].replace(/\/$/, ''),
    { timeout: 30000, what: `the packaged server to listen (${started.log()})` });
  return { ...started, url };
}

before(async () => {
  unpackCleanRoot(root);
  install();
  server = await startPackagedServer();
  xvfb = await startXvfb();
});

after(async () => {
  server?.child.kill('SIGTERM');
  await server?.exited;
  await xvfb?.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

test('apt installs the packages with their dependencies from Debian, and they put their files in place', () => {
  const status = inRoot('dpkg-query', '-W', '-f', '${Package} ${Status}\n', 'quorvane', 'quorvane-server', 'libwebkit2gtk-4.1-0', 'ffmpeg');
  assert.deepEqual(status.stdout.trim().split('\n').sort(), [
    'ffmpeg install ok installed', 'libwebkit2gtk-4.1-0 install ok installed',
    'quorvane install ok installed', 'quorvane-server install ok installed',
  ]);
  for (const file of ['usr/share/applications/app.quorvane.Desktop.desktop', 'usr/share/metainfo/app.quorvane.Desktop.metainfo.xml',
    'usr/share/icons/hicolor/scalable/apps/app.quorvane.Desktop.svg', 'usr/share/icons/hicolor/48x48/apps/app.quorvane.Desktop.png']) {
    assert.ok(existsSync(join(root, file)), file);
  }
});

test('the packaged server keeps its data in the user\'s data folder and transcribes with its dependencies alone', async () => {
  assert.ok(existsSync(join(root, 'root/.local/share/quorvane-server')), server.log());
  const wav = join(work, 'Council minutes.wav');
  run('espeak-ng', ['-w', wav, 'The council approves the minutes of the last meeting.']);
  const form = new FormData();
  form.append('file', new Blob([readFileSync(wav)]), basename(wav));
  form.append('output_formats', '["txt"]');
  const job = await (await fetch(`${server.url}/api/jobs`, { method: 'POST', body: form })).json();
  const done = await waitFor(async () => {
    const now = await (await fetch(`${server.url}/api/jobs/${job.id}`)).json();
    assert.notEqual(now.status, 'failed', now.error);
    return now.status === 'complete' && now;
  }, { timeout: 120000, interval: 500, what: 'the job to be transcribed' });
  const result = await (await fetch(`${server.url}/api/jobs/${done.id}/result`)).json();
  assert.match(result.segments.map((s) => s.text).join(' '), /council|minutes|meeting/i);
});

test('the packaged app, started as its desktop entry says, connects to the packaged server on the system\'s libraries', async () => {
  const entry = readFileSync(join(root, 'usr/share/applications/app.quorvane.Desktop.desktop'), 'utf8');
  const exec = /^Exec=(.+)$/m.exec(entry)[1];
  const mark = randomUUID();
  const app = spawnInRoot(root, ['sh', '-c', `cd /tmp && exec ${exec}`], { ...rootEnv, DISPLAY: xvfb.display, [MARK]: mark });
  try {
    await connectAsUser({ display: xvfb.display, serverUrl: server.url, typeText: TYPE_TEXT, shots: join(SHOTS, 'deb-root'), log: app.log });
    const procs = marked(root, mark);
    const web = procs.find((p) => p.exe.endsWith('/WebKitWebProcess'));
    assert.ok(web, `WebKit's web process runs: ${procs.map((p) => p.exe).join(', ')}`);
    // Paths as seen from outside the root.
    const system = join(root, 'usr/lib/x86_64-linux-gnu');
    assert.equal(web.exe, join(system, 'webkit2gtk-4.1/WebKitWebProcess'));
    assert.ok(web.maps.some((f) => f.startsWith(join(system, 'libwebkit2gtk-4.1.so'))), "the system's WebKit");
    run(CLOSE_WINDOW, ['Quorvane', '10000'], { env: { ...process.env, DISPLAY: xvfb.display } });
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.log());
  } finally {
    app.child.kill('SIGKILL');
    await ended(root, mark);
  }
});
