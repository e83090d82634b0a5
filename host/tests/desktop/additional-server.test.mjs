// The real window with a second transcription server beside the connected one: its jobs join the
// queue once it is added in Settings, and its files are saved like the connected server's, both
// from the results' download buttons and from a followed link to it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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
} from './harness.mjs';

const ENTER = '\uE007';
const home = mkdtempSync(join(tmpdir(), 'quorvane-second-'));
const downloads = useDownloadFolder(home);
let connected;
let second;
let desktop;
let app;
let output; // { url, name, text } of the transcript of a job on the second server

async function type(css, text) {
  const field = await app.element(css);
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text });
}

// Opens a view from the sidebar, as the user does.
async function show(label) {
  const index = await app.execute(
    `return [...document.querySelectorAll('nav[aria-label="Main"] button')].findIndex((b) => b.textContent.trim() === arguments[0]) + 1;`,
    [label],
  );
  assert.ok(index > 0, label);
  await app.click(`nav[aria-label="Main"] li:nth-child(${index}) button`);
}

before(async () => {
  [connected, second] = await Promise.all([startServer(join(home, 'a')), startServer(join(home, 'b'))]);
  output = await transcribedOn(second, join(home, 'Hearing.wav'), 'The hearing on the second server is open.');
  desktop = await startDesktop({ env: homeEnv(home) });
  app = await desktop.launch();
  await app.waitForLoad();
  await type('#server-url', connected.url + ENTER);
  await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]');`), {
    what: 'the main layout after connecting',
  });
});

after(async () => {
  await desktop?.stop();
  connected?.process.kill('SIGTERM');
  second?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test("a second server's job is downloaded from it, and a link to its file is saved", async () => {
  await show('Settings');
  await waitFor(() => app.execute(`return !!document.querySelector('input[placeholder="Server name"]');`), {
    what: 'the Settings view',
  });
  await type('input[placeholder="Server name"]', 'Second');
  await type('input[placeholder="http://host:8765"]', second.url);
  await app.click('button[title="Add server"]');
  await waitFor(() => app.execute(`return document.querySelector('[data-testid="backend-server"]')?.textContent.includes('0 queued');`), {
    what: 'the second server healthy in Settings',
  });

  // Its job joins the queue, under its name.
  await show('Transcribe');
  const rowOfSecond = `[...document.querySelectorAll('[data-testid="job-row"]')].find((r) => r.querySelector('[data-testid="job-server"]')?.textContent === 'Second')`;
  await waitFor(() => app.execute(`return !!${rowOfSecond};`), { what: "the second server's job in the queue" });
  await app.execute(`${rowOfSecond}.querySelector('[title="View results"]').click();`);
  await waitFor(() => app.execute(`return !!document.querySelector('[data-testid="download-button"]');`), {
    what: 'the results of the job',
  });

  // The download button fetches the file from the second server and hands it to the window.
  await app.click('[data-testid="download-button"]');
  await saved(desktop, downloads, output.name);
  assert.equal(listDownloads(downloads).join('|'), output.name);
  assert.equal(readFileSync(join(downloads, output.name), 'utf8'), output.text);

  // A followed link to the second server's file: the page has talked to that server, so its file
  // is saved as the connected server's are, and the page stays.
  const numbered = output.name.replace(/\.txt$/, ' (1).txt');
  await app.execute(
    `window.__marker = 'second'; const a = document.createElement('a'); a.id = 'second-link'; a.href = arguments[0];
     a.download = arguments[1]; a.textContent = 'Download'; document.body.prepend(a);`,
    [output.url, output.name],
  );
  await app.click('#second-link');
  const both = [output.name, numbered].sort().join('|');
  await saved(desktop, downloads, numbered);
  assert.equal(listDownloads(downloads).join('|'), both);
  assert.equal(readFileSync(join(downloads, numbered), 'utf8'), output.text);
  assert.equal(await app.execute('return window.__marker'), 'second', 'the page was not replaced');
});
