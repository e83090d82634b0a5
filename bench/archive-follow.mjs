// The archive viewer following playback, in Chromium: the active-utterance lookup at 10,000
// segments beside a linear scan, then the main thread's time per second of playback with the
// meeting viewer open on a long transcript, time updates sent 4 times a second.
//
//   node bench/archive-follow.mjs [--segments 4000] [--lookup-segments 10000] [--seconds 15]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchChromium, median, numberOption, serve } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SEGMENTS = numberOption('segments', 4000);
const LOOKUP_SEGMENTS = numberOption('lookup-segments', 10000);
const SECONDS = numberOption('seconds', 15);
const UPDATE_MS = 250;
const LONG_MS = 16;

/** In the page: time updates every 250 ms for the given seconds, the time moved by next(t). */
function play({ seconds, step, end, updateMs }) {
  let seed = 3;
  const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const moves = {
    idle: null,
    playing: (t) => t + updateMs / 1000,
    seeking: () => rand() * end,
  };
  const next = moves[step];
  let t = 600;
  // After each update's frame: is the highlighted row inside the panel's visible part?
  let checked = 0;
  let hidden = 0;
  const check = () =>
    requestAnimationFrame(() => {
      const row = document.querySelector('[aria-current="true"]');
      if (!row) return;
      const panel = document.querySelector('[data-testid="archive-transcript"]').getBoundingClientRect();
      const r = row.getBoundingClientRect();
      checked++;
      if (r.top < panel.top - 1 || r.bottom > panel.bottom + 1) hidden++;
    });
  return new Promise((done) => {
    const started = performance.now();
    const timer = setInterval(() => {
      if (performance.now() - started >= seconds * 1000) {
        clearInterval(timer);
        setTimeout(() => done({ checked, hidden }), 100);
        return;
      }
      if (!next) return;
      window.__play((t = next(t)));
      check();
    }, updateMs);
  });
}

/** The renderer main thread's top-level tasks in a trace: durations in ms. */
function mainThreadTasks(trace) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? [];
  const mains = new Set(
    events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  const byThread = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || e.name !== 'ThreadControllerImpl::RunTask' || !mains.has(`${e.pid}:${e.tid}`)) continue;
    const key = `${e.pid}:${e.tid}`;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e.dur / 1000);
  }
  // The page's renderer is the busiest one (another may exist for the blank start page).
  let busiest = [];
  for (const tasks of byThread.values()) if (tasks.reduce((a, b) => a + b, 0) > busiest.reduce((a, b) => a + b, 0)) busiest = tasks;
  return busiest;
}

async function viewerRun(browser, url, step) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await page.goto(`${url}/?mode=viewer&segments=${SEGMENTS}`);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 120_000 });
  const opened = await page.evaluate(() => window.__bench);
  await page.waitForTimeout(500);
  await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline'] });
  const t0 = Date.now();
  const sight = await page.evaluate(play, { seconds: SECONDS, step, end: opened.end, updateMs: UPDATE_MS });
  const wall = (Date.now() - t0) / 1000;
  const tasks = mainThreadTasks(await browser.stopTracing());
  await page.close();
  const busy = tasks.reduce((a, b) => a + b, 0);
  return { opened, step, perSecond: busy / wall, long: tasks.filter((d) => d > LONG_MS).length, worst: Math.max(0, ...tasks), tasks: tasks.length, sight };
}

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-archive-'));
let browser;
let server;
try {
  server = await serve(await buildPage(dir, join(here, 'archive-follow'), []));
  const url = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();

  const page = await browser.newPage();
  await page.goto(`${url}/?mode=lookup&segments=${LOOKUP_SEGMENTS}`);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 300_000 });
  const lookup = await page.evaluate(() => window.__bench);
  await page.close();
  if (lookup.disagree !== 0) throw new Error(`the finder and the scan disagree on ${lookup.disagree} times`);
  const ns = (v) => `${v.toFixed(1)} ns`.padStart(12);
  console.log(`archive-follow: active-utterance lookup at ${lookup.segments} segments, random times over the meeting`);
  console.log(`  binary search (ActiveSegmentFinder) ${ns(lookup.binary.ns)} per update  (${lookup.binary.updates} updates)`);
  console.log(`  linear scan                         ${ns(lookup.linear.ns)} per update  (${lookup.linear.updates} updates)`);
  console.log(`  scan / search ${(lookup.linear.ns / lookup.binary.ns).toFixed(0)}x; building the finder ${lookup.build.toFixed(2)} ms`);

  const runs = [];
  for (const step of ['idle', 'playing', 'seeking']) runs.push(await viewerRun(browser, url, step));
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(10);
  console.log(
    `archive meeting viewer, ${SEGMENTS} utterances (shown in ${runs[0].opened.shown.toFixed(0)} ms), ` +
      `time updates every ${UPDATE_MS} ms for ${SECONDS} s:`,
  );
  console.log('                       main thread per s   tasks   tasks > 16 ms   worst task   highlight out of sight');
  const labels = { idle: 'no updates (baseline)', playing: 'playing at 1x', seeking: 'a seek each update' };
  for (const r of runs) {
    console.log(`  ${labels[r.step].padEnd(22)}${ms(r.perSecond)}${String(r.tasks).padStart(11)}${String(r.long).padStart(14)}    ${ms(r.worst)}${(r.step === 'idle' ? '-' : `${r.sight.hidden}/${r.sight.checked}`).padStart(14)}`);
  }
} finally {
  await browser?.close();
  server?.close();
  await rm(dir, { recursive: true, force: true });
}
