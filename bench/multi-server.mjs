// Twelve recordings placed by the page's own routing on the servers given, in Chromium: wall time
// until all are complete, how long each upload's choice of server took, and how much of the
// machine the servers' processes got meanwhile. Servers named by --busy get the same recordings
// straight, to keep their cores as busy as when they take part.
//
//   node bench/multi-server.mjs --servers URL[,URL…] --pids PID[,PID…] --recording FILE
//        [--busy URL[,URL…]] [--count 12]
// Prints one line of JSON: { wall (ms), choosing (ms per upload), routed (jobs per server),
// jobs (each one's server and times), cpu (per pid, and the machine's idle and stolen shares) }.
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { watchCpu } from './lib/cpu-share.mjs';
import { buildPage, launchChromium, option, serve } from './lib/page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SERVERS = option('servers', '');
const RECORDING = option('recording', '');
const BUSY = option('busy', '');
const PIDS = option('pids', '').split(',').filter((p) => p !== '');
const COUNT = Number(option('count', '12'));
if (SERVERS === '' || RECORDING === '') {
  throw new Error('usage: multi-server.mjs --servers URL[,URL…] --pids PID[,PID…] --recording FILE');
}

const dir = await mkdtemp(join(tmpdir(), 'qv-bench-servers-'));
let browser;
let site;
try {
  const dist = await buildPage(dir, join(here, 'multi-server'), []);
  await copyFile(RECORDING, join(dist, 'recording.wav'));
  site = await serve(dist);
  browser = await launchChromium();
  const page = await browser.newPage();
  const query = `servers=${encodeURIComponent(SERVERS)}&busy=${encodeURIComponent(BUSY)}&count=${COUNT}`;
  const cpu = watchCpu(PIDS);
  await page.goto(`http://127.0.0.1:${site.address().port}/?${query}`);
  await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 900_000, polling: 200 });
  const result = await page.evaluate(() => window.__bench);
  if (result.error) throw new Error(result.error);
  console.log(JSON.stringify({ ...result, cpu: cpu.stop() }));
} finally {
  await browser?.close();
  site?.close();
  await rm(dir, { recursive: true, force: true });
}
