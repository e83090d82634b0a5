// The real window, driven through WebKitWebDriver under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, useDownloadFolder, waitFor, APP_ORIGIN } from './harness.mjs';

const home = mkdtempSync(join(tmpdir(), 'quorvane-window-'));
const downloads = useDownloadFolder(home);
let desktop;
let app;

before(async () => {
  desktop = await startDesktop({
    env: homeEnv(home),
  });
  app = await desktop.launch();
  await app.waitForLoad();
});

after(async () => {
  await desktop?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// The page has run its script and drawn into its root element.
const drawn = () =>
  app.execute(`const r = document.getElementById('root'); return !!r && r.childElementCount > 0;`);

test('the start page comes from the app scheme with its script and stylesheet', async () => {
  assert.equal(await app.url(), `${APP_ORIGIN}/index.html`);
  assert.equal(await app.title(), 'Quorvane');
  await waitFor(drawn, { what: 'the page to draw' });
  const page = await app.execute(`return {
    type: document.contentType,
    focused: document.hasFocus(),
    secure: window.isSecureContext,
    refs: [...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href),
    rules: [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0),
  }`);
  assert.equal(page.type, 'text/html');
  assert.equal(page.focused, true, 'the window is focused at start');
  // The page relies on a secure context (clipboard, crypto.randomUUID) without any registration.
  assert.equal(page.secure, true);
  assert.ok(page.rules > 0, 'the stylesheet applies');
  assert.ok(page.refs.some((u) => u.endsWith('.js')) && page.refs.some((u) => u.endsWith('.css')), `${page.refs}`);
  for (const u of page.refs) assert.ok(u.startsWith(`${APP_ORIGIN}/`), `${u} comes from the app scheme`);
});

test('a client route loads the start page, which shows that route', async () => {
  await app.navigate(`${APP_ORIGIN}/results/abc`);
  assert.equal(await app.url(), `${APP_ORIGIN}/results/abc`);
  assert.equal(await app.title(), 'Quorvane');
  assert.equal(await app.execute('return location.pathname'), '/results/abc');
  await waitFor(drawn, { what: 'the page to draw' });
  await app.navigate(`${APP_ORIGIN}/index.html`);
});

test('the window opens at 1200 x 800 and cannot be made smaller than 800 x 600', async () => {
  const start = await app.rect();
  assert.deepEqual([start.width, start.height], [1200, 800]);
  const shrunk = await app.setRect({ width: 500, height: 300 });
  assert.ok(shrunk.width >= 800 && shrunk.height >= 600, JSON.stringify(shrunk));
  assert.deepEqual([shrunk.width, shrunk.height], [800, 600]);
  const grown = await app.setRect({ width: 1500, height: 950 });
  assert.deepEqual([grown.width, grown.height], [1500, 950]);
  await app.setRect({ width: 1200, height: 800 });
});

test('requests to a server of another origin are not blocked', async (t) => {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    res.end(`pong ${req.url}`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  const url = `http://127.0.0.1:${server.address().port}/api/health`;
  const text = await app.executeAsync(
    'const done = arguments[arguments.length - 1]; fetch(arguments[0]).then((r) => r.text()).then(done, (e) => done(String(e)));',
    [url],
  );
  assert.equal(text, 'pong /api/health');
});

test('the window never leaves the app for another origin or a local file', async (t) => {
  const asked = [];
  const server = createServer((req, res) => {
    asked.push(req.url);
    res.end('<title>elsewhere</title>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => server.close());
  const away = `http://127.0.0.1:${server.address().port}/`;
  const marker = `stay-${Date.now()}`;
  await app.execute('window.__marker = arguments[0];', [marker]);
  // A script navigation, a pop-up, and a file as a drop outside the drop zone opens it.
  await app.execute('location.href = arguments[0];', [away + 'second']);
  await app.execute(`location.href = 'file:///etc/hostname';`);
  await app.execute(`window.open(arguments[0]);`, [away + 'popup']);
  // A followed link too, since the page has never spoken to that server. The click returns once
  // the navigation it started has been decided.
  await app.execute(`const a = document.createElement('a'); a.id = 'away'; a.href = arguments[0]; a.textContent = 'away';
                     document.body.prepend(a);`, [away]);
  await app.click('#away');
  await app.execute(`document.getElementById('away').remove();`);
  // Navigation decisions are taken asynchronously: a marker request on the app's own scheme,
  // answered after them, proves they are done.
  await app.executeAsync(`const done = arguments[0]; fetch('/index.html').then(() => setTimeout(done, 0));`);
  assert.equal(await app.execute('return window.__marker'), marker, 'the page was not replaced');
  assert.equal(await app.url(), `${APP_ORIGIN}/index.html`);
  assert.equal(await app.title(), 'Quorvane');
  assert.deepEqual(asked, [], 'nothing was asked of the other origin');
});

test('downloads of in-memory files are saved under the page-given name, never overwriting', async () => {
  const download = (name, text, kind) =>
    app.execute(
      `const [name, text, kind] = arguments;
       const a = document.createElement('a');
       a.href = kind === 'data' ? 'data:text/plain;charset=utf-8,' + encodeURIComponent(text)
                                : URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
       a.download = name; document.body.append(a); a.click(); a.remove();`,
      [name, text, kind],
    );
  const waitForFiles = (names) =>
    waitFor(() => {
      let have = [];
      try { have = readdirSync(downloads); } catch {}
      return names.every((n) => have.includes(n)) && have;
    }, { what: `downloads ${names}` });

  await download('transcript.srt', 'first', 'blob');
  await waitForFiles(['transcript.srt']);
  await download('transcript.srt', 'second', 'blob');
  await waitForFiles(['transcript.srt', 'transcript (1).srt']);
  await download('../../escape.txt', 'climb', 'data');
  const files = await waitForFiles(['escape.txt']);

  assert.equal(readFileSync(join(downloads, 'transcript.srt'), 'utf8'), 'first');
  assert.equal(readFileSync(join(downloads, 'transcript (1).srt'), 'utf8'), 'second');
  assert.equal(readFileSync(join(downloads, 'escape.txt'), 'utf8'), 'climb');
  assert.deepEqual(readdirSync(home).sort(), ['cache', 'config', 'data', 'downloads']);
  assert.ok(files.every((f) => !f.endsWith('.wkdownload')));
  assert.equal(await app.url(), `${APP_ORIGIN}/index.html`, 'a download does not navigate');
});

test("the page's alert, confirm and prompt are the app's own dialogs, modal to its window", async () => {
  const cases = [
    { open: `confirm('Delete this job?')`, message: 'Delete this job?', keys: ['key', 'Return'], answer: true },
    { open: `confirm('Delete this job?')`, message: 'Delete this job?', keys: ['key', 'Escape'], answer: false },
    { open: `prompt('Name of the copy', 'Minutes')`, message: 'Name of the copy',
      keys: ['key', 'ctrl+a', 'text', 'Budget 2027', 'key', 'Return'], answer: 'Budget 2027' },
    { open: `prompt('Name of the copy', 'Minutes')`, message: 'Name of the copy', keys: ['key', 'Return'], answer: 'Minutes' },
    { open: `prompt('Name of the copy', 'Minutes')`, message: 'Name of the copy', keys: ['key', 'Escape'], answer: null },
    { open: `alert('Saved')`, message: 'Saved', keys: ['key', 'Return'], answer: null },
  ];
  for (const c of cases) {
    // From a timer, so that the script returns while the dialog waits for its answer.
    await app.execute(`window.__answer = undefined;
      setTimeout(() => { const a = ${c.open}; window.__answer = { value: a === undefined ? null : a }; }, 0);`);
    const message = await waitFor(() => app.command('GET', '/alert/text'), { what: `the dialog of ${c.open}` });
    assert.equal(message, c.message);
    assert.equal(desktop.answerDialog(...c.keys), 'owner Quorvane\ntype dialog\nmodal yes\n', c.open);
    const answer = await waitFor(() => app.execute('return window.__answer'), { what: `the answer to ${c.open}` });
    assert.deepEqual(answer, { value: c.answer }, `${c.open} ${c.keys}`);
  }
  assert.equal(await app.url(), `${APP_ORIGIN}/index.html`);
});

test("the theme's fixed-width text is drawn in DejaVu Sans Mono, not a Courier look-alike", async () => {
  // Glyph advances at a large size tell the faces apart (DejaVu Sans Mono is 0.602 em wide,
  // the Courier metrics 0.6 em, proportional faces vary).
  const widths = await app.execute(`
    const c = document.createElement('canvas').getContext('2d');
    const width = (family) => { c.font = '1000px ' + family; return c.measureText('il1 0O {} 00:01:02 WMW').width; };
    const theme = getComputedStyle(document.documentElement).getPropertyValue('--font-mono');
    return { theme: theme && width(theme), dejavu: width('"DejaVu Sans Mono"'), absent: width('"No Such Face"') };`);
  assert.ok(widths.theme, 'the theme names a fixed-width family');
  assert.notEqual(widths.dejavu, widths.absent, 'DejaVu Sans Mono is installed');
  assert.equal(widths.theme, widths.dejavu);
});

test('the zoom keys and Ctrl with the wheel reach the page but do not zoom it', async () => {
  await app.execute(`window.__seen = [];
    addEventListener('keydown', (e) => __seen.push((e.ctrlKey ? 'C-' : '') + e.key), true);
    addEventListener('wheel', (e) => __seen.push((e.ctrlKey ? 'C-' : '') + 'wheel'), { capture: true, passive: true });`);
  // Page zoom shows in the layout width: at 150 % a 1200 px window is 800 CSS pixels wide.
  const width = await app.execute('return innerWidth');
  // WebKit learns of new wheel listeners at the next rendering update and, until then, scrolls
  // without telling the page: wait for two frames before the wheel turns.
  await app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const keys = spawnSync(process.env.QUORVANE_ZOOM_KEYS, ['Quorvane'], {
    env: { ...process.env, DISPLAY: desktop.display },
    encoding: 'utf8',
  });
  assert.equal(keys.status, 0, keys.stderr);
  const seen = await waitFor(async () => {
    const s = await app.execute('return __seen');
    return s.filter((k) => k === 'C-wheel').length === 3 && s;
  }, { what: 'the keys and wheel events to reach the page' });
  for (const k of ['C-+', 'C-=', 'C--']) assert.ok(seen.includes(k), `${k} in ${seen}`);
  assert.equal(await app.execute('return innerWidth'), width);
});

// Runs last: it restarts the program.
test('local storage written in one run is there after a restart', async () => {
  const value = `kept-${Date.now()}`;
  await app.execute(`localStorage.setItem('host-test', arguments[0]);`, [value]);
  await app.quit();
  app = await desktop.launch();
  await app.waitForLoad();
  assert.equal(await app.execute(`return localStorage.getItem('host-test');`), value);
});
