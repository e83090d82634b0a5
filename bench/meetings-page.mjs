// The Meetings view in Chromium against a running server: time from the list's answer to its
// first painted rows, and the cost of one keystroke in the New Meeting title (the input event and
// the layout it causes, and until the next frame), median and worst of the typed title.
//
//   node bench/meetings-page.mjs --server URL [--ui DIR] [--runs 3]
// --ui names the page's source folder to measure (another tree's ui/ for the figure before).
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchChromium, median, option, serve, uiDir } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SERVER = option('server', '');
const UI = resolve(option('ui', uiDir));
const RUNS = Number(option('runs', '3'));
const TITLE = 'Special Meeting of the Budget Committee';
if (SERVER === '') throw new Error('usage: meetings-page.mjs --server URL [--ui DIR] [--runs N]');

/** In the page: open the form and type the title, a key at a time. */
async function typeTitle(title) {
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('New Meeting'));
  button.click();
  const nextFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  await nextFrame();
  const input = document.querySelector('input[placeholder="City Council Regular Meeting"]');
  const work = [];
  const frame = [];
  for (let i = 1; i <= title.length; i++) {
    const t0 = performance.now();
    input.value = title.slice(0, i);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    for (let k = 0; k < 5; k++) await Promise.resolve();
    void document.body.offsetHeight;
    work.push(performance.now() - t0);
    await nextFrame();
    frame.push(performance.now() - t0);
  }
  return { work, frame };
}

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-meetings-'));
let browser;
let site;
try {
  site = await serve(await buildPage(dir, join(here, 'meetings-page'), [], UI));
  browser = await launchChromium();
  const runs = [];
  for (let r = 0; r < RUNS; r++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`http://127.0.0.1:${site.address().port}/?server=${encodeURIComponent(SERVER)}`);
    await page.waitForFunction(() => window.__bench.painted !== undefined, null, { timeout: 300_000 });
    const bench = await page.evaluate(() => window.__bench);
    const typed = await page.evaluate(typeTitle, TITLE);
    runs.push({ firstRows: bench.painted - bench.answered, rows: bench.rows, ...typed });
    await page.close();
  }
  const result = {
    'page first rows': [Math.round(median(runs.map((r) => r.firstRows)))],
    'page keystroke': [
      +median(runs.flatMap((r) => r.work)).toFixed(2),
      +Math.max(...runs.flatMap((r) => r.work)).toFixed(2),
      +median(runs.flatMap((r) => r.frame)).toFixed(2),
    ],
    'page rows drawn': [median(runs.map((r) => r.rows))],
  };
  console.log(JSON.stringify(result));
} finally {
  await browser?.close();
  site?.close();
  await rm(dir, { recursive: true, force: true });
}
