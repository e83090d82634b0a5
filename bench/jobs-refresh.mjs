// The page's cost of refreshing a long job list, in Chromium against a running server: a list
// that changed (parsed, normalised and stored) beside one that did not (ETag, 304, nothing stored).
//
//   node bench/jobs-refresh.mjs --server http://127.0.0.1:8765 [--runs 10]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchChromium, median, option, serve } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SERVER = option('server', '');
const RUNS = Number(option('runs', '10'));
if (SERVER === '') throw new Error('usage: jobs-refresh.mjs --server URL [--runs N]');

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-refresh-'));
let browser;
let site;
try {
  site = await serve(await buildPage(dir, join(here, 'jobs-refresh'), []));
  browser = await launchChromium();
  const page = await browser.newPage();
  const url = `http://127.0.0.1:${site.address().port}/?server=${encodeURIComponent(SERVER)}&runs=${RUNS}`;
  await page.goto(url);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 300_000 });
  const { jobs, changed, unchanged } = await page.evaluate(() => window.__bench);
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
  console.log(`job list refresh in the page, ${jobs} jobs, ${RUNS} refreshes each (medians):`);
  console.log('                       refresh   store changes');
  for (const [label, r] of [['list changed', changed], ['list unchanged', unchanged]]) {
    console.log(`  ${label.padEnd(18)}${ms(median(r.wall))}   ${String(r.changes).padStart(9)}/${RUNS}`);
  }
} finally {
  await browser?.close();
  site?.close();
  await rm(dir, { recursive: true, force: true });
}
