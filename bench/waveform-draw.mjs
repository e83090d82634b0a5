// The segment editor's waveform strip redrawn on every animation frame during a simulated
// playback, in Chromium at a device pixel ratio of 2: time per frame of the drawing itself, of the
// drawing with its raster work forced, and of the shipped strip component's redraw, with the
// frame intervals of each.
//
//   node bench/waveform-draw.mjs [--seconds 10] [--peaks 2000]
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPage, launchChromium, median, numberOption, serve } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SECONDS = numberOption('seconds', 10);
const PEAKS = numberOption('peaks', 2000);
const FRAME_MS = 1000 / 60;

async function runMode(browser, url, mode) {
  const page = await browser.newPage({ viewport: { width: 1200, height: 300 }, deviceScaleFactor: 2 });
  await page.goto(`${url}/?mode=${mode}&seconds=${SECONDS}&peaks=${PEAKS}`);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: (SECONDS + 60) * 1000 });
  const result = await page.evaluate(() => window.__bench);
  await page.close();
  return result;
}

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-waveform-'));
let browser;
let server;
try {
  server = await serve(await buildPage(dir, join(here, 'waveform-draw'), []));
  const url = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
  const ms = (v) => `${v.toFixed(2)} ms`.padStart(10);
  const rows = [];
  for (const mode of ['draw', 'raster', 'strip']) rows.push(await runMode(browser, url, mode));
  const [first] = rows;
  console.log(
    `waveform-draw: ${PEAKS} peaks, strip 1000 x 64 css px at device pixel ratio ${first.ratio} ` +
      `(canvas ${first.canvas.join(' x ')}), ${SECONDS} s of playback, one redraw per frame`,
  );
  console.log('                               frames   work median   work worst   frame median   frame worst   frames > 16.7 ms');
  const labels = { draw: 'drawWaveform', raster: 'drawWaveform + raster', strip: 'WaveformStrip component' };
  for (const r of rows) {
    console.log(
      `${labels[r.mode].padEnd(28)}${String(r.frames.length).padStart(9)}` +
        `${ms(median(r.work))}    ${ms(Math.max(...r.work))}` +
        `     ${ms(median(r.frames))}    ${ms(Math.max(...r.frames))}` +
        `${String(r.frames.filter((f) => f > FRAME_MS + 1).length).padStart(14)}`,
    );
  }
} finally {
  await browser?.close();
  server?.close();
  await rm(dir, { recursive: true, force: true });
}
