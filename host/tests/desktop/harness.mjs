// Drives the real host window under Xvfb through WebKitWebDriver.
//
//   import { startDesktop } from './harness.mjs';
//   const desktop = await startDesktop({ env: { XDG_DATA_HOME: dir } });   // Xvfb + driver
//   const app = await desktop.launch();          // starts quorvane-automation, returns a session
//                                                // (capabilities webkitgtk:browserOptions
//                                                //  {binary, args: ['--automation']})
//   await app.waitFor(() => app.execute('return document.readyState === "complete"'));
//   await app.navigate('quorvane://localhost/results/abc');
//   await app.quit();                            // closes the app (ends its process)
//   await desktop.stop();                        // driver and Xvfb
//
// `env` is added to the environment of the driver and so of the app it starts (XDG folders, HOME);
// give each test file its own temporary HOME/XDG_* so that storage starts empty. Several sessions
// may be launched one after another on one desktop (quit the first: the app is single-window).
// desktop.answerDialog(...keys) answers the page's alert, confirm or prompt (see below);
// desktop.askToClose() closes the window as a window manager does; desktop.appRunning() tells
// whether any process of the app is left.
// Session helpers: navigate, url, title, execute, executeAsync, rect, setRect, element, click,
// waitForLoad, closeWindow, quit, and command(method, path, body) for any other WebDriver call.
// The automation binary comes from $QUORVANE_AUTOMATION_BIN (set by CTest).
import { basename, join } from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:net';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';

const DRIVER_CANDIDATES = [
  '/usr/bin/WebKitWebDriver',
  '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebDriver',
];

export const APP_ORIGIN = 'quorvane://localhost';

export function automationBinary() {
  const bin = process.env.QUORVANE_AUTOMATION_BIN;
  if (!bin || !existsSync(bin)) throw new Error('QUORVANE_AUTOMATION_BIN must name the automation build');
  return bin;
}

// Polls `check` until it returns a truthy value (which is returned) or the time is up.
export async function waitFor(check, { timeout = 15000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Every process started under one desktop (the driver, the app and WebKit's helper processes)
// inherits this variable, which is how the harness finds them again to wait for their end.
const MARKER = 'QUORVANE_DESKTOP_HARNESS';

function markedProcesses(marker, exclude) {
  const needle = `${MARKER}=${marker}\0`;
  const found = [];
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!pid || exclude.has(pid)) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(needle)) found.push(pid);
    } catch {
      // gone already, or not ours
    }
  }
  return found;
}

// Waits until the app's processes have ended (so that its files are complete and its folders can
// be removed), killing whatever is still there after `timeout`.
async function waitForAppExit(marker, exclude, timeout = 15000) {
  try {
    await waitFor(() => markedProcesses(marker, exclude).length === 0, { timeout, what: 'the app to end' });
  } catch {
    for (const pid of markedProcesses(marker, exclude)) {
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    await waitFor(() => markedProcesses(marker, exclude).length === 0, { timeout: 5000, what: 'killed processes to go' });
  }
}

// For a program started without the driver: the variables that mark it and the helper processes
// it starts, and a wait for all of them to end (the program's own exit leaves WebKit's helpers
// still writing into its folders for a while).
export function processMark() {
  const marker = randomUUID();
  return {
    env: { [MARKER]: marker },
    ended: () => waitForAppExit(marker, new Set([process.pid])),
  };
}

function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// Starts a private X server; resolves with its display name (":N") once it accepts clients.
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    xvfb.stderr.on('data', (d) => (err += d));
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ display: `:${out.trim()}`, stop: () => stopChild(xvfb), process: xvfb });
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${err}`)));
  });
}

// The app's pages are local, so every command is answered within seconds even on a busy machine;
// one still unanswered after this is stuck, and fails with what the driver said instead of
// leaving the test to CTest's time limit.
const COMMAND_TIMEOUT_MS = 90_000;

async function driverFetch(url, init, what, log) {
  try {
    return await fetch(url, { ...init, signal: AbortSignal.timeout(COMMAND_TIMEOUT_MS) });
  } catch (e) {
    if (e.name !== 'TimeoutError') throw e;
    throw new Error(`${what}: WebKitWebDriver did not answer within ${COMMAND_TIMEOUT_MS / 1000} s\n${log()}`);
  }
}

class Session {
  constructor(driverUrl, id, waitForExit, log) {
    this.base = `${driverUrl}/session/${id}`;
    this.id = id;
    this.waitForExit = waitForExit;
    this.log = log;
  }
  async command(method, path, body) {
    const res = await driverFetch(this.base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
    }, `${method} ${path}`, this.log);
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }
  navigate(url) { return this.command('POST', '/url', { url }); }
  url() { return this.command('GET', '/url'); }
  title() { return this.command('GET', '/title'); }
  execute(script, args = []) { return this.command('POST', '/execute/sync', { script, args }); }
  executeAsync(script, args = []) { return this.command('POST', '/execute/async', { script, args }); }
  rect() { return this.command('GET', '/window/rect'); }
  // The id of the first element matching a CSS selector; click() clicks it as the user would.
  async element(css) {
    return Object.values(await this.command('POST', '/element', { using: 'css selector', value: css }))[0];
  }
  async click(css) { return this.command('POST', `/element/${await this.element(css)}/click`, {}); }
  setRect(rect) { return this.command('POST', '/window/rect', rect); }
  waitFor(check, options) { return waitFor(check, options); }
  // Waits until the page of `url` (or any app page) has finished loading.
  waitForLoad(options) {
    return waitFor(async () => (await this.execute('return document.readyState')) === 'complete', {
      what: 'the page to load', ...options,
    });
  }
  // Closes the window the way the user would; the app's process then ends on its own.
  closeWindow() { return this.command('DELETE', '/window'); }
  // Ends the session; the driver stops the app. Resolves once the app's processes have ended.
  async quit() {
    await driverFetch(this.base, { method: 'DELETE' }, 'DELETE session', this.log).catch(() => {});
    await this.waitForExit();
  }
}

// The environment that keeps a run's storage, settings and caches inside one temporary home.
// The download folder of such a home (named in its user-dirs.dirs, as a desktop does).
export function useDownloadFolder(home) {
  const downloads = join(home, 'downloads');
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  return downloads;
}

// The files in the download folder, sorted; none before the first download made it.
export function listDownloads(downloads) {
  try {
    return readdirSync(downloads).sort();
  } catch {
    return [];
  }
}

// A download is done when the app says it saved it: the engine creates the file under its name at
// the start and fills it under a temporary name beside it until then.
export function saved(desktop, downloads, name) {
  return waitFor(() => desktop.log().includes(`Quorvane: saved ${join(downloads, name)}\n`), { what: `${name} saved` });
}

// A short spoken recording, transcribed by a reference server into a text file: its name, its
// download address and its text.
export async function transcribedOn(server, wav, sentence) {
  const speak = spawnSync('espeak-ng', ['-w', wav, sentence]);
  if (speak.status !== 0) throw new Error(`espeak-ng: ${speak.stderr}`);
  const form = new FormData();
  form.append('file', new Blob([readFileSync(wav)]), basename(wav));
  form.append('output_formats', '["txt"]');
  const job = await (await fetch(`${server.url}/api/jobs`, { method: 'POST', body: form })).json();
  await waitFor(
    async () => {
      const { status } = await (await fetch(`${server.url}/api/jobs/${job.id}`)).json();
      if (status === 'failed') throw new Error(`the job on ${server.url} failed`);
      return status === 'complete';
    },
    { timeout: 60000, what: 'the job to finish' },
  );
  const result = await (await fetch(`${server.url}/api/jobs/${job.id}/result`)).json();
  const name = result.output_files.txt;
  const url = `${server.url}/api/jobs/${job.id}/download/${encodeURIComponent(name)}`;
  return { name, url, text: await (await fetch(url)).text() };
}

export function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
}

// The reference server ($QUORVANE_SERVER_BIN) on an ephemeral port with its data in `dataDir`;
// resolves once it names its address.
export function startServer(dataDir) {
  const bin = process.env.QUORVANE_SERVER_BIN;
  if (!bin || !existsSync(bin)) throw new Error('QUORVANE_SERVER_BIN must name the reference server');
  const child = spawn(bin, ['--listen', '127.0.0.1:0', '--data', dataDir], { stdio: ['ignore', 'pipe', 'pipe'] });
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

// Starts Xvfb and WebKitWebDriver. `launch` opens a session on the automation build.
export async function startDesktop({ env = {} } = {}) {
  const driverBin = DRIVER_CANDIDATES.find((p) => existsSync(p));
  if (!driverBin) throw new Error('WebKitWebDriver not found (Debian package webkit2gtk-driver)');
  const xvfb = await startXvfb();
  const port = await freePort();
  const marker = randomUUID();
  const driver = spawn(driverBin, [`--port=${port}`, '--host=local'], {
    env: {
      ...process.env,
      DISPLAY: xvfb.display,
      WAYLAND_DISPLAY: '',
      GDK_BACKEND: 'x11',
      // No session bus unless a test brings its own: where dbus-x11 is installed GLib would
      // otherwise launch one inside the test's home, which outlives the app and its window.
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quorvane-no-bus',
      ...env,
      [MARKER]: marker,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  driver.stdout.on('data', (d) => (log += d));
  driver.stderr.on('data', (d) => (log += d));
  const driverUrl = `http://127.0.0.1:${port}`;
  const sessions = new Set();
  const notApp = new Set([process.pid, driver.pid]);
  const waitForExit = () => waitForAppExit(marker, notApp);
  const desktop = {
    display: xvfb.display,
    driverUrl,
    log: () => log,
    // Waits for the page's dialog (the app's own, titled "Quorvane"), answers it from the keyboard
    // with type_text actions (WebDriver's accept and dismiss leave such a dialog open), and
    // returns what a window manager saw of it: "owner Quorvane\ntype dialog\nmodal yes\n".
    answerDialog(...actions) {
      const env = { ...process.env, DISPLAY: xvfb.display };
      const seen = spawnSync(process.env.QUORVANE_SCRIPT_DIALOG, ['Quorvane'], { env, encoding: 'utf8' });
      if (seen.status !== 0) throw new Error(`no dialog: ${seen.stderr}`);
      const typed = spawnSync(process.env.QUORVANE_TYPE_TEXT, ['--dialog', 'Quorvane', ...actions], { env, encoding: 'utf8' });
      if (typed.status !== 0) throw new Error(`cannot answer the dialog: ${typed.stderr}`);
      return seen.stdout;
    },
    // Sends the window the window manager's close request (WM_DELETE_WINDOW), as its close button does.
    askToClose() {
      const sent = spawnSync(process.env.QUORVANE_CLOSE_WINDOW, ['Quorvane'], {
        env: { ...process.env, DISPLAY: xvfb.display }, encoding: 'utf8',
      });
      if (sent.status !== 0) throw new Error(`cannot close the window: ${sent.stderr}`);
    },
    appRunning: () => markedProcesses(marker, notApp).length > 0,
    // The driver passes on only the arguments given here, so the switch that turns automation on
    // in the automation build is among them.
    async launch({ binary = automationBinary(), args = ['--automation'] } = {}) {
      const res = await driverFetch(`${driverUrl}/session`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
        }),
      }, 'new session', () => log);
      const json = await res.json();
      if (!res.ok) throw new Error(`new session: ${json.value?.message}\n${log}`);
      const session = new Session(driverUrl, json.value.sessionId, waitForExit, () => log);
      session.capabilities = json.value.capabilities;
      sessions.add(session);
      const quit = session.quit.bind(session);
      session.quit = async () => {
        sessions.delete(session);
        await quit();
      };
      return session;
    },
    async stop() {
      for (const s of [...sessions]) await s.quit();
      await stopChild(driver);
      notApp.delete(driver.pid);
      await waitForExit();
      await xvfb.stop();
    },
  };
  try {
    await waitFor(async () => (await fetch(`${driverUrl}/status`)).ok, { what: 'WebKitWebDriver' });
  } catch (e) {
    await desktop.stop();
    throw new Error(`${e.message}\n${log}`);
  }
  return desktop;
}
