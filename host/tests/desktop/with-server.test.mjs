// The real window connected to the reference server. Links with a download name to the server's
// files: the engine makes them navigations, and the host turns a server's file into a download
// without leaving the page. The page's confirmations: the app's own dialogs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  homeEnv,
  listDownloads,
  saved,
  startDesktop,
  startServer,
  transcribedOn,
  useDownloadFolder,
  waitFor,
  APP_ORIGIN,
} from './harness.mjs';

const ENTER = '\uE007';
const home = mkdtempSync(join(tmpdir(), 'quorvane-links-'));
const downloads = useDownloadFolder(home);
let server;
let desktop;
let app;
let output; // { url, name, text } of a finished job's transcript on the server

before(async () => {
  server = await startServer(join(home, 'server'));
  output = await transcribedOn(server, join(home, 'Séance 1.wav'), 'The council meeting is called to order.');
  desktop = await startDesktop({ env: homeEnv(home) });
  app = await desktop.launch();
  await app.waitForLoad();
  const field = await app.element('#server-url');
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text: server.url + ENTER });
  await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]');`), {
    what: 'the main layout after connecting',
  });
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// Clicks, as the user does, a link the way the views write them; the click returns once the
// navigation it started has been decided (a download started, or refused).
async function clickLink(href, download) {
  await app.execute(
    `const a = document.createElement('a'); a.id = 'server-link'; a.href = arguments[0]; a.download = arguments[1];
     a.textContent = 'Download'; document.body.prepend(a);`,
    [href, download],
  );
  await app.click('#server-link');
  await app.execute(`document.getElementById('server-link').remove();`);
}

// The window still shows the app's page it showed, connected.
async function assertStillTheApp(marker) {
  assert.equal(await app.execute('return window.__marker'), marker, 'the page was not replaced');
  const url = await app.url();
  assert.ok(url.startsWith(`${APP_ORIGIN}/`), url);
  assert.equal(await app.title(), 'Quorvane');
  assert.ok(await app.execute(`return !!document.querySelector('nav[aria-label="Main"]');`));
}

test("a link to the server's file is saved under its name, a second time beside the first", async () => {
  const marker = `links-${Date.now()}`;
  // The page is never about to be left: a guard against losing unsaved work would not fire.
  await app.execute(`window.__marker = arguments[0]; window.__leaving = [];
    for (const e of ['beforeunload', 'pagehide']) addEventListener(e, () => __leaving.push(e));`, [marker]);
  const served = await (await fetch(output.url)).text();
  assert.match(served, /\w/, 'the transcript has words');
  const numbered = output.name.replace(/\.txt$/, ' (1).txt');

  // Whole folder listings: while a download runs, WebKit keeps a .wkdownload file beside the
  // name it will take.
  await clickLink(output.url, output.name);
  await saved(desktop, downloads, output.name);
  await clickLink(output.url, output.name);
  await saved(desktop, downloads, numbered);

  assert.equal(output.name, 'Séance 1.txt');
  assert.deepEqual(listDownloads(downloads), [output.name, numbered].sort());
  assert.equal(readFileSync(join(downloads, output.name), 'utf8'), served);
  assert.equal(readFileSync(join(downloads, numbered), 'utf8'), served);
  await assertStillTheApp(marker);
  assert.deepEqual(await app.execute('return window.__leaving'), []);
});

test('a link the page clicks without adding it to the document is saved too', async () => {
  const before = listDownloads(downloads);
  await app.execute(`const a = document.createElement('a'); a.href = arguments[0]; a.download = arguments[1]; a.click();`,
    [output.url, output.name]);
  await saved(desktop, downloads, output.name.replace(/\.txt$/, ' (2).txt'));
  assert.deepEqual(listDownloads(downloads).filter((f) => !before.includes(f)), [output.name.replace(/\.txt$/, ' (2).txt')]);
});

test('a link to what is not a file of the page\'s server saves nothing and leaves the page in place', async (t) => {
  const marker = `not-files-${Date.now()}`;
  await app.execute('window.__marker = arguments[0];', [marker]);
  const before = listDownloads(downloads);
  // A server that has gone away since the page last asked it something.
  const closed = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(`http://127.0.0.1:${port}/api/jobs/x/download/a.txt`));
    });
  });
  // A file of a server the page has never spoken to is not even asked for.
  let strangerAsked = 0;
  const stranger = createHttpServer((req, res) => {
    strangerAsked += 1;
    res.writeHead(200, { 'content-disposition': 'attachment; filename="planted.txt"' });
    res.end('planted');
  });
  await new Promise((r) => stranger.listen(0, '127.0.0.1', r));
  t.after(() => stranger.close());
  await clickLink(`http://127.0.0.1:${stranger.address().port}/planted.txt`, 'planted.txt');
  await assertStillTheApp(marker);
  await app.executeAsync('const done = arguments[1]; fetch(arguments[0]).then(done, () => done());', [closed]);
  for (const href of [`${server.url}/api/health`, `${server.url}/api/jobs/nope/download/a.txt`, closed]) {
    await clickLink(href, 'a.txt');
    // The app says on standard error what it did not save, and why.
    await waitFor(() => desktop.log().includes(href), { what: `the app to drop ${href}` });
    await assertStillTheApp(marker);
  }
  await clickLink(output.url, output.name);
  await saved(desktop, downloads, output.name.replace(/\.txt$/, ' (3).txt'));
  assert.deepEqual(listDownloads(downloads).filter((f) => !before.includes(f)), [output.name.replace(/\.txt$/, ' (3).txt')]);
  await assertStillTheApp(marker);
  assert.equal(strangerAsked, 0);
});

// Runs last: it deletes the job the downloads come from.
test("deleting a job asks with the app's own dialog, and only a yes deletes it", async () => {
  const jobUrl = output.url.replace(/\/download\/.*$/, '');
  const rowShown = () => app.execute(`return !!document.querySelector('[title="Delete"]')`);
  await waitFor(rowShown, { what: 'the job in the Transcribe view' });
  const noDialog = async () => {
    try { await app.command('GET', '/alert/text'); return false; } catch { return true; }
  };

  await app.click('[title="Delete"]');
  assert.equal(await app.command('GET', '/alert/text'), 'Delete this job? This cannot be undone.');
  assert.equal(desktop.answerDialog('key', 'Escape'), 'owner Quorvane\ntype dialog\nmodal yes\n');
  await waitFor(noDialog, { what: 'the dialog to close' });
  assert.equal((await fetch(jobUrl)).status, 200, 'a "no" keeps the job');
  assert.ok(await rowShown());

  await app.click('[title="Delete"]');
  desktop.answerDialog('key', 'Return');
  await waitFor(async () => (await fetch(jobUrl)).status === 404, { what: 'the server to delete the job' });
  await waitFor(async () => !(await rowShown()), { what: 'the row to go' });
});
