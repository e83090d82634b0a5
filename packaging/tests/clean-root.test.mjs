// The application directory on a Debian with no GTK, WebKitGTK or GStreamer: unpacked from its
// tarball into a fresh copy of the clean root (packaging/clean-root), started through a symlink
// to AppRun from a path with spaces, under Xvfb, against the reference server on loopback.
//
// The shipped program is driven as a user would (X events); for what only the page can tell (a
// saved download, a playing video) the automation build takes its place in a second copy of the
// directory, with the same launcher and libraries, driven by WebKitWebDriver on this machine.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import {
  copyFileSync, createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync,
  writeFileSync, chmodSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import { startDesktop, startXvfb, waitFor } from '../../host/tests/desktop/harness.mjs';
import {
  IN_ROOT, MARK, connectAsUser, ended as endedIn, marked as markedIn, requiredFile as env, run, spawnInRoot,
  unpackCleanRoot,
} from './root-support.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const TARBALL = env('QUORVANE_TARBALL');
const SERVER_BIN = env('QUORVANE_SERVER_BIN');
const AUTOMATION_BIN = env('QUORVANE_AUTOMATION_BIN');
const TYPE_TEXT = env('QUORVANE_TYPE_TEXT');
const CLOSE_WINDOW = env('QUORVANE_CLOSE_WINDOW');
const SHOTS = process.env.QUORVANE_ARTIFACTS || tmpdir();

const work = mkdtempSync(join(tmpdir(), 'quorvane-clean-root-'));
const root = join(work, 'root');
const INSTALL = '/opt/Quorvane Apps';               // inside the root
const appdir = join(root, INSTALL, 'Quorvane.AppDir'); // seen from here
const HOME = '/root';
const DRIVEN_HOME = '/home/driven';  // the automation build's, so that it starts unconnected
const rootEnv = { HOME, PATH: '/usr/local/bin:/usr/bin:/bin', LANG: 'C.UTF-8' };
let xvfb;
let server;
let media;

// The reference server with demo data.
function startServer() {
  const child = spawn(SERVER_BIN, ['--listen', '127.0.0.1:0', '--data', join(work, 'server'), '--demo'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const read = (d) => {
      out += d;
      const m = /Listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve({ url: m[1].replace(/\/$/, ''), process: child });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`reference server ended (${code}): ${out}`)));
  });
}

// Short test clips, made here: WebM (VP9 + Opus, VP8 + Vorbis) and MP4 (H.264 + AAC).
const CLIPS = {
  'vp9-opus.webm': ['-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-c:a', 'libopus'],
  'vp8-vorbis.webm': ['-c:v', 'libvpx', '-deadline', 'realtime', '-c:a', 'libvorbis'],
  'h264-aac.mp4': ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart'],
};
function makeClips(dir) {
  mkdirSync(dir, { recursive: true });
  for (const [name, codec] of Object.entries(CLIPS)) {
    run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3',
      '-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', ...codec, '-shortest', join(dir, name)]);
  }
}

function serveClips(dir) {
  const srv = createServer((req, res) => {
    const file = join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, ''));
    if (!Object.keys(CLIPS).some((n) => file === join(dir, n))) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'content-type': file.endsWith('.mp4') ? 'video/mp4' : 'video/webm', 'access-control-allow-origin': '*' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${srv.address().port}`, close: () => srv.close() })));
}

const marked = (mark) => markedIn(root, mark);
const ended = (mark) => endedIn(root, mark);

const FAMILY = /\/(lib(gtk-3|gdk-3|gdk_pixbuf-2\.0|webkit2gtk|javascriptcoregtk|soup-3\.0|gst|wayland-(client|server))[^/]*|WebKit\w+Process)$/;

// Every GTK, WebKit, GStreamer and Wayland file the app's processes have mapped lies in the
// directory (the system's Mesa links the Wayland libraries too: the bundled copies serve it).
function assertAllFrom(dir, procs) {
  const foreign = [];
  for (const p of procs) {
    for (const file of [p.exe, ...p.maps]) {
      if (FAMILY.test(file.replace(/ \(deleted\)$/, '')) && !file.startsWith(`${dir}/`)) foreign.push(`${p.pid}: ${file}`);
    }
  }
  assert.deepEqual(foreign, [], 'libraries from outside the application directory');
}

function helpers(dir, procs) {
  return Object.fromEntries(['WebKitWebProcess', 'WebKitNetworkProcess'].map((name) =>
    [name, procs.filter((p) => p.exe === join(dir, 'lib/webkit2gtk-4.1', name))]));
}

// A copy of the unpacked directory (hard links, so cheap) under /opt/NAME of the root, with a
// program of the test's in the shipped one's place: the same launcher starts it the same way.
function appCopy(name, place) {
  const dir = join(root, 'opt', name);
  run('cp', ['-al', appdir, dir]);
  rmSync(join(dir, 'bin/quorvane'));
  place(join(dir, 'bin/quorvane'));
  return dir;
}

const script = (text) => (file) => writeFileSync(file, `#!/bin/sh\n${text}\n`, { mode: 0o755 });

// The address of an editorial segment's video in the demo data, once the server has made one.
async function demoSegmentVideo() {
  const get = async (path) => (await fetch(`${server.url}${path}`)).json();
  for (const doc of await get('/api/editorial/documents')) {
    for (const segment of await get(`/api/editorial/documents/${encodeURIComponent(doc.id)}/segments`)) {
      const url = `${server.url}/api/editorial/segments/${encodeURIComponent(segment.id)}/video`;
      const answer = await fetch(url);
      await answer.arrayBuffer();
      if (answer.ok) return url;
    }
  }
  return null;
}

// A fresh copy of the clean root at `dir` with the directory unpacked under INSTALL.
function unpackRoot(dir) {
  unpackCleanRoot(dir);
  mkdirSync(join(dir, INSTALL), { recursive: true });
  run('tar', ['-C', join(dir, INSTALL), '-xzf', TARBALL]);
}

function prepareRoot() {
  unpackRoot(root);
  symlinkSync(`${INSTALL}/Quorvane.AppDir/AppRun`, join(root, 'usr/local/bin/quorvane'));
  for (const home of [HOME, DRIVEN_HOME]) {
    mkdirSync(join(root, home, '.config'), { recursive: true });
    writeFileSync(join(root, home, '.config/user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${home}/Saved"\n`);
  }
}

before(async () => {
  prepareRoot();
  makeClips(join(work, 'clips'));
  xvfb = await startXvfb();
  server = await startServer();
  media = await serveClips(join(work, 'clips'));
});

after(async () => {
  await xvfb?.stop();
  server?.process.kill('SIGTERM');
  media?.close();
  rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

test('the clean root has no GTK, WebKitGTK or GStreamer of its own', () => {
  const r = spawnSync(IN_ROOT, [root, 'dpkg-query', '-W', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libgstreamer1.0-0'], { encoding: 'utf8' });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /no packages found matching libgtk-3-0/);
  const libs = readdirSync(join(root, 'usr/lib/x86_64-linux-gnu'));
  assert.deepEqual(libs.filter((f) => /^lib(gtk-3|webkit2gtk|gstreamer)/.test(f)), []);
});

test('the directory holds the shipped program, which finds its libraries beside it', () => {
  const program = join(appdir, 'bin/quorvane');
  assert.match(run('readelf', ['-d', program]), /\(RUNPATH\)\s+Library runpath: \[\$ORIGIN\/\.\.\/lib\]/);
  assert.doesNotMatch(run('nm', ['-D', '--undefined-only', program]), /webkit_web_context_set_automation_allowed/);
  for (const file of ['AppRun', 'app.quorvane.Desktop.desktop', 'app.quorvane.Desktop.svg']) assert.ok(existsSync(join(appdir, file)), file);
  assert.match(readFileSync(join(appdir, 'app.quorvane.Desktop.desktop'), 'utf8'), /^Exec=AppRun$/m);
});

test('the shipped program opens its window, connects to the server and runs on the bundled libraries only', async () => {
  const mark = randomUUID();
  const app = spawnInRoot(root, ['sh', '-c', 'cd /tmp && exec quorvane'], { ...rootEnv, DISPLAY: xvfb.display, [MARK]: mark });
  try {
    await connectAsUser({ display: xvfb.display, serverUrl: server.url, typeText: TYPE_TEXT, shots: join(SHOTS, 'clean-root'), log: app.log });

    const procs = marked(mark);
    const found = helpers(appdir, procs);
    assert.ok(found.WebKitWebProcess.length > 0 && found.WebKitNetworkProcess.length > 0,
      `the bundled helpers run: ${procs.map((p) => p.exe).join(', ')}`);
    const web = found.WebKitWebProcess[0].maps;
    assert.ok(web.includes(join(appdir, 'lib/libwebkit2gtkinjectedbundle.so')), 'the bundled injected bundle is loaded');
    assert.ok(web.includes(join(appdir, 'lib/libwebkit2gtk-4.1.so.0')));
    assertAllFrom(appdir, procs);

    run(CLOSE_WINDOW, ['Quorvane', '10000'], { env: { ...process.env, DISPLAY: xvfb.display } });
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.log());
  } finally {
    app.child.kill('SIGKILL');
    await ended(mark);
  }
});

test('the launcher picks Adwaita or its dark variant and points every search path into the directory', () => {
  appCopy('env-app', script('exec /usr/bin/env'));
  const launch = (home, extra = {}) => spawnSync(IN_ROOT, [root, 'sh', '-c', 'cd / && exec "/opt/env-app/AppRun"'],
    { encoding: 'utf8', env: { ...rootEnv, HOME: home, ...extra } });
  const cases = [
    { settings: null, env: {}, theme: 'Adwaita' },
    { settings: 'Adwaita-dark', env: {}, theme: 'Adwaita:dark' },
    { settings: 'Yaru-Dark', env: {}, theme: 'Adwaita:dark' },
    { settings: 'Darkly', env: {}, theme: 'Adwaita:dark' },
    { settings: 'Breeze', env: {}, theme: 'Adwaita' },
    { settings: null, env: { GTK_THEME: 'Arc-Dark' }, theme: 'Adwaita:dark' },
    { settings: 'Adwaita-dark', env: { QUORVANE_THEME: 'light' }, theme: 'Adwaita' },
    { settings: 'Breeze', env: { QUORVANE_THEME: 'dark' }, theme: 'Adwaita:dark' },
  ];
  cases.forEach((c, i) => {
    const home = `/home/theme-${i}`;
    mkdirSync(join(root, home, '.config/gtk-3.0'), { recursive: true });
    if (c.settings) writeFileSync(join(root, home, '.config/gtk-3.0/settings.ini'), `[Settings]\ngtk-theme-name = ${c.settings}\n`);
    const r = launch(home, c.env);
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, new RegExp(`^GTK_THEME=${c.theme}$`, 'm'), JSON.stringify(c));
  });
  const bad = launch('/root', { QUORVANE_THEME: 'purple' });
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /QUORVANE_THEME must be dark or light/);

  const vars = Object.fromEntries(launch('/root').stdout.trim().split('\n').map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  assert.equal(vars.GDK_BACKEND, 'x11');
  for (const name of ['GTK_PATH', 'GTK_DATA_PREFIX', 'GSETTINGS_SCHEMA_DIR', 'GIO_MODULE_DIR', 'GDK_PIXBUF_MODULEDIR',
    'FONTCONFIG_FILE', 'GST_PLUGIN_SYSTEM_PATH_1_0', 'GST_PLUGIN_SCANNER_1_0']) {
    assert.ok(vars[name] === '/opt/env-app' || vars[name]?.startsWith('/opt/env-app/'), `${name}=${vars[name]}`);
  }
  assert.ok(vars.XDG_DATA_DIRS.startsWith('/opt/env-app/share:'), vars.XDG_DATA_DIRS);
  assert.ok(vars.PATH.startsWith('/opt/env-app/lib/webkit2gtk-4.1:'), vars.PATH);
  // The loader list names the loaders where this copy lies.
  const loaders = readFileSync(join(root, vars.GDK_PIXBUF_MODULE_FILE), 'utf8');
  assert.match(loaders, /^"\/opt\/env-app\/lib\/gdk-pixbuf-2\.0\/2\.10\.0\/loaders\/libpixbufloader-svg\.so"$/m);
});

test('GStreamer finds only the bundled plugins, through the bundled scanner', () => {
  // gst-inspect in place of the program: same launcher, same environment.
  const probe = join(root, 'opt/probe');
  mkdirSync(probe, { recursive: true });
  copyFileSync('/usr/bin/gst-inspect-1.0', join(probe, 'gst-inspect-1.0'));
  chmodSync(join(probe, 'gst-inspect-1.0'), 0o755);
  appCopy('probe-app', script('LD_LIBRARY_PATH=/opt/probe-app/lib exec /opt/probe/gst-inspect-1.0 "$@"'));
  const inspect = (...args) => run(IN_ROOT, [root, '/opt/probe-app/AppRun', ...args], { env: rootEnv });
  for (const [element, plugin] of [['vp9dec', 'vpx'], ['vp8dec', 'vpx'], ['opusdec', 'opus'], ['vorbisdec', 'vorbis'],
    ['matroskademux', 'matroska'], ['qtdemux', 'isomp4'], ['avdec_h264', 'libav'], ['avdec_aac', 'libav'],
    ['playbin', 'playback'], ['autoaudiosink', 'autodetect']]) {
    const out = inspect(element);
    assert.match(out, new RegExp(`Filename\\s+/opt/probe-app/lib/gstreamer-1\\.0/libgst${plugin}\\.so`), element);
  }
  assert.ok(existsSync(join(root, HOME, '.cache/app.quorvane.Desktop/gstreamer-registry.bin')), 'the registry is in the user\'s cache');
  const all = inspect('--print-plugin-auto-install-info');
  assert.doesNotMatch(all, /\/usr\/lib/);
});

test('in the same directory the Results view saves a transcript download and the page plays WebM, MP4 and the demo\'s segment video', async () => {
  // The automation build in the program's place (the shipped one has no automation).
  appCopy('driven', (file) => {
    copyFileSync(AUTOMATION_BIN, file);
    run('patchelf', ['--set-rpath', '$ORIGIN/../lib', file]);
  });
  const launcher = join(work, 'driven-app');
  writeFileSync(launcher, `#!/bin/sh\nexec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME=${DRIVEN_HOME} PATH=${rootEnv.PATH} LANG=C.UTF-8 '${IN_ROOT}' '${root}' /opt/driven/AppRun "$@"\n`);
  chmodSync(launcher, 0o755);
  process.env.QUORVANE_AUTOMATION_BIN = launcher;

  const mark = randomUUID();
  const desktop = await startDesktop({ env: { [MARK]: mark } });
  try {
    const app = await desktop.launch();
    await app.waitForLoad();
    await waitFor(() => app.execute(`return document.getElementById('server-url')?.value === 'http://'`),
      { what: 'the connect screen' });
    const found = await app.command('POST', '/element', { using: 'css selector', value: '#server-url' });
    const field = Object.values(found)[0];
    await app.command('POST', `/element/${field}/clear`, {});
    await app.command('POST', `/element/${field}/value`, { text: `${server.url}\uE007` });
    await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]')`),
      { timeout: 30000, what: 'the main layout' });

    // A transcript's output file from the Results view, saved where the user keeps downloads.
    // The demo jobs are transcribed as the server starts.
    const job = await waitFor(async () => (await (await fetch(`${server.url}/api/jobs`)).json())
      .find((j) => j.status === 'complete'), { timeout: 300000, interval: 1000, what: 'a finished demo job' });
    await app.navigate(`quorvane://localhost/results/${encodeURIComponent(job.id)}`);
    const format = await waitFor(() => app.execute(
      `const b = document.querySelector('[data-testid="download-button"]'); return b && b.textContent.trim();`),
    { timeout: 30000, what: 'the download buttons' });
    await app.execute(`document.querySelector('[data-testid="download-button"]').click()`);
    const saved = join(root, DRIVEN_HOME, 'Saved');
    const done = () => (existsSync(saved) ? readdirSync(saved).filter((f) => !f.endsWith('.wkdownload')) : []);
    const [file] = await waitFor(() => done().length > 0 && done(), { timeout: 30000, what: 'the saved download' });
    assert.ok(file.endsWith(format), `${file} is the ${format} output`);
    const original = Buffer.from(await (await fetch(`${server.url}/api/jobs/${job.id}/download/${encodeURIComponent(file)}`)).arrayBuffer());
    await waitFor(() => readFileSync(join(saved, file)).equals(original), { what: `${file} written whole` });

    // A <video> element plays URL past half a second; resolves with its picture's width.
    const plays = async (url) => {
      const state = await app.executeAsync(`const done = arguments[arguments.length - 1];
        const v = document.createElement('video');
        v.muted = true;
        v.src = ${JSON.stringify(url)};
        document.body.append(v);
        v.addEventListener('error', () => done({ error: v.error && v.error.message || String(v.error && v.error.code) }));
        v.addEventListener('timeupdate', function check() {
          if (v.currentTime > 0.5) { v.removeEventListener('timeupdate', check); done({ width: v.videoWidth }); v.remove(); }
        });
        v.play().catch((e) => done({ error: String(e) }));`);
      assert.equal(state.error, undefined, `${url}: ${state.error}`);
      return state.width;
    };
    for (const clip of Object.keys(CLIPS)) assert.equal(await plays(`${media.url}/${clip}`), 320, clip);
    // The playback copy the server makes of the demo's camera video, as the segment player asks for it.
    const segment = await waitFor(demoSegmentVideo, { timeout: 300000, interval: 1000, what: 'a demo segment video' });
    assert.ok((await plays(segment)) > 0, segment);
    const driven = join(root, 'opt/driven');
    const procs = marked(mark);
    assertAllFrom(driven, procs);
    const web = helpers(driven, procs).WebKitWebProcess.flatMap((p) => p.maps);
    for (const plugin of ['vpx', 'matroska', 'opus', 'vorbis', 'isomp4', 'libav']) {
      assert.ok(web.includes(join(driven, 'lib/gstreamer-1.0', `libgst${plugin}.so`)), `${plugin} plugin loaded from the directory`);
    }
    await app.quit();
  } finally {
    await desktop.stop();
  }
});

// What the list leaves to the system, as [package, the file AppRun checks] (none for the C run-time).
const SYSTEM_PACKAGES = readFileSync(join(HERE, '../system-packages.txt'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#')).map((line) => line.trim().split(/\s+/));

test('on a system with X and the DRI drivers only, the launcher names the graphics packages to install', () => {
  const bare = join(work, 'bare-root');
  unpackRoot(bare);
  const dri = 'libgl1-mesa-dri';
  const lacking = SYSTEM_PACKAGES.filter(([pkg, file]) => file && pkg !== dri).map(([pkg]) => pkg);
  // The Wayland libraries go too: the directory has its own.
  run(IN_ROOT, [bare, 'dpkg', '--purge', '--force-depends', ...lacking, 'libwayland-client0', 'libwayland-server0']);
  const launch = (extra = {}) => spawnSync(IN_ROOT, [bare, `${INSTALL}/Quorvane.AppDir/AppRun`],
    { encoding: 'utf8', env: { ...rootEnv, ...extra } });

  const r = launch();
  assert.equal(r.status, 72, r.stderr);
  assert.match(r.stderr, /must match this machine's\s+graphics driver/);
  assert.ok(r.stderr.includes(`sudo apt install ${lacking.join(' ')}\n`), r.stderr);

  // A library the loader is pointed at counts as there.
  const gbm = SYSTEM_PACKAGES.find(([pkg]) => pkg === 'libgbm1')[1];
  mkdirSync(join(bare, 'opt/gl'));
  copyFileSync(join(root, 'usr/lib/x86_64-linux-gnu', gbm), join(bare, 'opt/gl', gbm));
  const pointed = launch({ LD_LIBRARY_PATH: '/opt/gl' });
  assert.equal(pointed.status, 72);
  assert.ok(pointed.stderr.includes(`sudo apt install ${lacking.filter((p) => p !== 'libgbm1').join(' ')}\n`), pointed.stderr);
  rmSync(bare, { recursive: true, force: true });
});
