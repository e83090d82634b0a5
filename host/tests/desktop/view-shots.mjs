// Screenshots of every view in the real window, at the smallest and the default window size, to
// look at by eye (not a test). The server must hold the demo (quorvane-server --demo).
//
//   QUORVANE_AUTOMATION_BIN=build/host/quorvane-automation \
//     node host/tests/desktop/view-shots.mjs http://127.0.0.1:8765 /tmp/shots [name-filter]
//
// Writes <out>/<width>x<height>-<view>.png; a view's actions (a tab, a query) run before its shot.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, waitFor } from './harness.mjs';

const [serverUrl, out, only] = process.argv.slice(2);
if (!serverUrl || !out) {
  console.error('usage: view-shots.mjs <server url> <out dir> [name filter]');
  process.exit(2);
}
const SIZES = [
  [800, 600],
  [1200, 800],
];

const get = async (path) => (await fetch(serverUrl + path)).json();

async function views() {
  const jobs = await get('/api/jobs');
  const job = jobs.find((j) => j.status === 'complete');
  const docs = await get('/api/editorial/documents');
  const open = docs.find((d) => d.status !== 'complete' && d.status !== 'merged') ?? docs[0];
  const segments = open ? await get(`/api/editorial/documents/${open.id}/segments`) : [];
  const claimed = segments.find((s) => s.status === 'claimed' || s.status === 'in_review') ?? segments[0];
  const meetings = await get('/api/meetings');
  const published = meetings.find((m) => m.status === 'published' && m.document_id) ?? meetings[0];
  const tab = (name) => `[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.startsWith('${name}'))?.click()`;
  const list = [
    { name: 'transcribe', path: '/' },
    job && { name: 'results', path: `/results/${job.id}` },
    { name: 'speakers', path: '/speakers' },
    { name: 'editorial', path: '/editorial' },
    open && { name: 'workspace', path: `/editorial/${open.id}` },
    claimed && { name: 'segment-editor', path: `/editorial/${open.id}/segment/${claimed.id}` },
    { name: 'search', path: '/search', act: searchFor('budget') },
    { name: 'meetings', path: '/meetings' },
    published && { name: 'meeting-details', path: `/meetings/${published.id}` },
    published && { name: 'meeting-attendees', path: `/meetings/${published.id}`, act: tab('Attendees') },
    published && { name: 'meeting-agenda', path: `/meetings/${published.id}`, act: tab('Agenda') },
    published && { name: 'roll-call', path: `/meetings/${published.id}/roll-call` },
    published && { name: 'voting', path: `/meetings/${published.id}/voting` },
    published && { name: 'minutes', path: `/meetings/${published.id}/minutes` },
    { name: 'archive', path: '/archive' },
    published && { name: 'archive-meeting', path: `/archive/${published.id}` },
    { name: 'settings', path: '/settings' },
  ];
  return list.filter((v) => v && (!only || v.name.includes(only)));
}

function searchFor(words) {
  return `const f = document.querySelector('input[type=search], input[placeholder^="Search"]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(f, ${JSON.stringify(words)}); f.dispatchEvent(new Event('input', { bubbles: true }));
    f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`;
}

const home = mkdtempSync(join(tmpdir(), 'quorvane-shots-'));
mkdirSync(out, { recursive: true });
const desktop = await startDesktop({ env: { ...homeEnv(home), PULSE_SERVER: `unix:${join(home, 'no-pulse')}` } });
try {
  const app = await desktop.launch();
  await app.waitForLoad();
  await waitFor(() => app.execute(`return !!document.getElementById('server-url')`), { what: 'the connect screen' });
  const field = await app.element('#server-url');
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text: serverUrl + '\uE007' });
  await waitFor(() => app.execute(`return !!document.querySelector('nav[aria-label="Main"]')`), { what: 'connecting' });
  const list = await views();
  for (const [width, height] of SIZES) {
    await app.setRect({ width, height });
    for (const view of list) {
      await app.execute('history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));', [
        view.path,
      ]);
      await waitFor(() => app.execute(`return !document.querySelector('.animate-spin') && !/Loading/.test(document.querySelector('main')?.textContent ?? '')`), {
        timeout: 15000,
        what: `${view.name} to load`,
      }).catch(() => {});
      if (view.act) await app.execute(view.act);
      // Late answers and fonts settle within a few frames.
      await app.executeAsync('const done = arguments[0]; setTimeout(done, 700);');
      const png = await app.command('GET', '/screenshot');
      writeFileSync(join(out, `${width}x${height}-${view.name}.png`), Buffer.from(png, 'base64'));
      const overflow = await app.execute(`const o = [];
        for (const e of document.querySelectorAll('main *')) {
          const s = getComputedStyle(e);
          if ((e.scrollWidth > e.clientWidth + 1 && /auto|scroll/.test(s.overflowX)) ||
              (e.scrollHeight > e.clientHeight + 1 && /auto|scroll/.test(s.overflowY) && e.clientHeight < 60))
            o.push(e.tagName + '.' + [...e.classList].slice(0, 4).join('.') + ' ' + e.scrollWidth + '/' + e.clientWidth);
        }
        return o;`);
      console.log(`${width}x${height} ${view.name}${overflow.length ? '  scrolls: ' + overflow.join('; ') : ''}`);
    }
  }
  await app.quit();
} finally {
  await desktop.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
