// Opens a result of many utterances in Chromium, once with the shipped (windowed) Results view and
// once with a naive list that draws every row, and prints time to first rows, per-keystroke filter
// cost and scroll-step cost for both, side by side.
//
//   node bench/transcript-render.mjs [--rows 10000] [--runs 3]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchChromium, median, numberOption, serve } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const ROWS = numberOption('rows', 10000);
const RUNS = numberOption('runs', 3);
const QUERY = 'budget motion';
const SCROLL_STEPS = 30;

/** In the page: filter keystrokes (typing the query, then deleting it) and scroll steps. */
async function measureInPage({ query, steps }) {
  const input = document.querySelector('input[placeholder="Search transcript..."]');
  const main = document.getElementById('content');
  const flush = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const nextFrame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const keys = { work: [], frame: [] };
  const key = async (value) => {
    const t0 = performance.now();
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await flush();
    void document.body.offsetHeight; // style and layout of the new rows
    keys.work.push(performance.now() - t0);
    await nextFrame();
    keys.frame.push(performance.now() - t0);
  };
  for (let i = 1; i <= query.length; i++) await key(query.slice(0, i));
  for (let i = query.length - 1; i >= 0; i--) await key(query.slice(0, i));

  // Scroll in large steps through the whole list; after each step's frame, is the view covered?
  const scroll = { frame: [], blank: 0 };
  const span = main.scrollHeight - main.clientHeight;
  for (let s = 1; s <= steps; s++) {
    const t0 = performance.now();
    main.scrollTop = Math.round((span * s) / steps);
    await nextFrame();
    await nextFrame();
    scroll.frame.push(performance.now() - t0);
    const view = main.getBoundingClientRect();
    const probe = document.elementFromPoint(view.left + view.width / 2, view.top + view.height / 2);
    if (!probe || !probe.closest('[data-testid="segment-row"]')) scroll.blank++;
  }
  return { keys, scroll };
}

async function runMode(browser, url, mode) {
  const runs = [];
  for (let r = 0; r < RUNS; r++) {
    const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    await page.goto(`${url}/?mode=${mode}&rows=${ROWS}`);
    await page.waitForFunction(() => window.__bench && window.__bench.painted !== undefined, null, { timeout: 120_000 });
    const bench = await page.evaluate(() => window.__bench);
    const drawn = await page.locator('[data-testid="segment-row"]').count();
    const measured = await page.evaluate(measureInPage, { query: QUERY, steps: SCROLL_STEPS });
    runs.push({ firstRows: bench.painted, drawn, ...measured });
    await page.close();
  }
  return {
    firstRows: median(runs.map((r) => r.firstRows)),
    drawn: median(runs.map((r) => r.drawn)),
    keyWork: median(runs.flatMap((r) => r.keys.work)),
    keyFrame: median(runs.flatMap((r) => r.keys.frame)),
    keyWorst: Math.max(...runs.flatMap((r) => r.keys.work)),
    scrollFrame: median(runs.flatMap((r) => r.scroll.frame)),
    blank: runs.reduce((n, r) => n + r.scroll.blank, 0),
    scrollSteps: RUNS * SCROLL_STEPS,
  };
}

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-transcript-'));
let browser;
let server;
try {
  const dist = await buildPage(dir, join(here, 'transcript-render'), ['naive-transcript.tsx']);
  server = await serve(dist);
  const url = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
  const windowed = await runMode(browser, url, 'windowed');
  const naive = await runMode(browser, url, 'naive');
  const ms = (v) => `${v.toFixed(1)} ms`;
  const ratio = (a, b) => `${(b / a).toFixed(1)}x`;
  console.log(`transcript-render: ${ROWS} utterances, ${RUNS} runs per variant, query "${QUERY}" typed and deleted`);
  console.log('                              windowed       naive   naive/windowed');
  const line = (label, a, b) =>
    console.log(`${label.padEnd(28)}${ms(a).padStart(10)}${ms(b).padStart(12)}${ratio(a, b).padStart(17)}`);
  line('time to first rows', windowed.firstRows, naive.firstRows);
  line('filter keystroke (median)', windowed.keyWork, naive.keyWork);
  line('keystroke to next frame', windowed.keyFrame, naive.keyFrame);
  line('filter keystroke (worst)', windowed.keyWorst, naive.keyWorst);
  line('scroll step to frame', windowed.scrollFrame, naive.scrollFrame);
  console.log(`rows in the page at open       ${String(windowed.drawn).padStart(8)}${String(naive.drawn).padStart(12)}`);
  console.log(`blank views while scrolling    ${`${windowed.blank}/${windowed.scrollSteps}`.padStart(8)}${`${naive.blank}/${naive.scrollSteps}`.padStart(12)}`);
} finally {
  await browser?.close();
  server?.close();
  await rm(dir, { recursive: true, force: true });
}
