// The views at the smallest and the default window size in the real window: nothing runs out of
// the content area sideways, the meeting's five tabs are all in sight without a scroll bar, the
// archive viewer moves its side column under the player when the window is narrow, and the
// native parts GTK draws for the page (a list's pop-up) are dark like the page. And what is typed
// right before a click on a button is sent whole.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, waitFor } from './harness.mjs';
import { openConnectedApp } from './video-window.mjs';

const home = mkdtempSync(join(tmpdir(), 'quorvane-layout-'));
const SIZES = [
  [800, 600],
  [1200, 800],
];
let server;
let desktop;
let app;
let meetingId;

async function api(path, body) {
  const res = await fetch(server.url + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.ok(res.ok, `${path}: ${res.status} ${await res.clone().text()}`);
  return res.json();
}

// A meeting with the names, titles and counts a council has: long enough to wrap and overflow.
async function council() {
  const m = await api('/api/meetings', {
    title: 'City Council Regular Meeting',
    meeting_type: 'regular',
    body_name: 'City Council',
    location: 'Council Chambers, City Hall',
    scheduled_start: '2026-11-03T19:00:00',
  });
  const ids = [];
  for (const [name, title, role] of [
    ['Maria Alvarez', 'Mayor', 'chair'],
    ['David Chen', 'Council Member', 'vice_chair'],
    ['Priya Natarajan', 'Council Member', 'member'],
    ['Samuel Okafor', 'Council Member', 'member'],
    ['Helen Fischer', 'Council Member', 'member'],
    ['Laura Bennett', 'City Clerk', 'clerk'],
    ['Tom Reyes', 'Parks Director', 'presenter'],
  ])
    ids.push((await api(`/api/meetings/${m.id}/attendees`, { name, title, role })).id);
  await api(`/api/meetings/${m.id}/roll-call`, {
    attendees: ids.map((attendee_id) => ({ attendee_id, attendance: 'present' })),
  });
  const items = [];
  for (const [title, item_type] of [
    ['Call to Order', 'call_to_order'],
    ['Roll Call', 'roll_call'],
    ['Approval of the Minutes of the Regular Meeting of October 20', 'approval'],
    ['Public Comment', 'public_comment'],
    ['Library Budget for Next Year, with Sunday Opening Hours', 'action'],
    ['Adjournment', 'adjournment'],
  ])
    items.push((await api(`/api/meetings/${m.id}/agenda`, { title, item_type, video_timestamp: items.length * 30 })).id);
  const motion = await api(`/api/meetings/${m.id}/motions`, {
    motion_text: 'Adopt the library budget as presented, with the main library open on Sundays',
    agenda_item_id: items[4],
    moved_by: 'Samuel Okafor',
    seconded_by: 'David Chen',
  });
  await api(`/api/meetings/${m.id}/motions/${motion.id}/votes/bulk`, [
    { attendee_id: ids[0], vote: 'yea' },
    { attendee_id: ids[1], vote: 'nay' },
  ]);
  await api(`/api/meetings/${m.id}/publish`, {});
  return String(m.id);
}

before(async () => {
  server = await startServer(join(home, 'server'));
  meetingId = await council();
  ({ desktop, app } = await openConnectedApp(home, server.url));
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

async function show(path, ready) {
  await app.execute('history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));', [path]);
  await waitFor(() => app.execute(`return !!document.querySelector(arguments[0])`, [ready]), { what: `${path} to show ${ready}` });
}

// What sticks out of the content area sideways, and what scrolls in it that should not.
const OVERFLOW = `const main = document.querySelector('main');
  const out = [];
  if (main.scrollWidth > main.clientWidth) out.push('main ' + main.scrollWidth + ' > ' + main.clientWidth);
  for (const e of main.querySelectorAll('*')) {
    const s = getComputedStyle(e);
    const sideways = /auto|scroll/.test(s.overflowX) && e.scrollWidth > e.clientWidth;
    if (sideways && !e.matches(arguments[0])) out.push(e.tagName + '.' + [...e.classList].join('.'));
  }
  return out;`;

const VIEWS = [
  ['/', 'nav[aria-label="Main"]'],
  ['/meetings', '[data-testid="meeting-row"]'],
  [`/meetings/${'{id}'}`, '[role="tablist"]'],
  [`/meetings/${'{id}'}/roll-call`, 'button'],
  [`/meetings/${'{id}'}/voting`, '[data-testid="motion-entry"]'],
  [`/meetings/${'{id}'}/minutes`, 'select'],
  ['/archive', '[data-testid="archive-month"]'],
  [`/archive/${'{id}'}`, '[data-testid="archive-transcript"], h1'],
  ['/search', 'input'],
  ['/editorial', 'input'],
  ['/settings', 'select'],
];

for (const [width, height] of SIZES) {
  test(`at ${width}×${height} no view runs out of the window sideways`, async () => {
    await app.setRect({ width, height });
    for (const [route, ready] of VIEWS) {
      const path = route.replace('{id}', meetingId);
      await show(path, ready);
      // The parts bar is the one row meant to scroll sideways when it holds many parts.
      assert.deepEqual(await app.execute(OVERFLOW, ['[aria-label="Video parts"]']), [], path);
    }
  });

  test(`at ${width}×${height} the meeting's five tabs are in sight, with no scroll bar`, async () => {
    await app.setRect({ width, height });
    await show(`/meetings/${meetingId}`, '[role="tablist"]');
    const bar = await app.execute(`const bar = document.querySelector('[role="tablist"]');
      const box = bar.getBoundingClientRect();
      const style = getComputedStyle(bar);
      const scrollable = (o) => /auto|scroll/.test(o);
      return { scrolls: (scrollable(style.overflowX) && bar.scrollWidth > bar.clientWidth) ||
          (scrollable(style.overflowY) && bar.scrollHeight > bar.clientHeight),
        outside: [...bar.children].filter((t) => { const r = t.getBoundingClientRect();
          return r.left < box.left || r.right > box.right || r.right > innerWidth; }).map((t) => t.textContent),
        tabs: [...bar.children].map((t) => t.textContent) };`);
    assert.deepEqual(bar.tabs, ['Details', 'Attendees (7)', 'Agenda (6)', 'Motions & Votes', 'Minutes']);
    assert.deepEqual(bar.outside, []);
    assert.equal(bar.scrolls, false);
  });

  test(`at ${width}×${height} the archive's side column sits ${width < 1024 ? 'under' : 'beside'} the player`, async () => {
    await app.setRect({ width, height });
    await show(`/archive/${meetingId}`, '[data-testid="archive-attendee"]');
    const place = await app.execute(`const video = document.querySelector('.aspect-video').getBoundingClientRect();
      const side = document.querySelector('[data-testid="archive-attendee"]').closest('section').getBoundingClientRect();
      return { under: side.top >= video.bottom, beside: side.left >= video.right, width: side.width };`);
    if (width < 1024) {
      assert.ok(place.under && !place.beside, JSON.stringify(place));
    } else {
      assert.ok(place.beside, JSON.stringify(place));
    }
    // Room for "Call to order" and "Maria Alvarez (Chair)" on one line either way.
    assert.ok(place.width >= 200, JSON.stringify(place));
  });
}

// The list a <select> opens is GTK's own window, drawn in GTK's theme: the dark variant, as the page.
test("a list's pop-up is dark like the page", async () => {
  await app.setRect({ width: 1200, height: 800 });
  await show('/settings', 'select');
  const [x, y, w, h] = await app.execute(`const r = document.querySelector('select').getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map(Math.round);`);
  const env = { ...process.env, DISPLAY: desktop.display };
  const x11 = (...args) => spawnSync(args[0], args.slice(1), { env, encoding: 'utf8' });
  const windows = () => x11('xwininfo', '-root', '-children').stdout.match(/^\s+0x[0-9a-f]+/gm)?.length ?? 0;
  const origin = x11('xwininfo', '-name', 'Quorvane').stdout;
  const left = Number(/Absolute upper-left X:\s+(-?\d+)/.exec(origin)[1]);
  const top = Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(origin)[1]);
  const before = windows();
  const click = x11(process.env.QUORVANE_TYPE_TEXT, 'Quorvane', 'click', String(x + w / 2), String(y + h / 2));
  assert.equal(click.status, 0, click.stderr);
  await waitFor(() => windows() > before, { what: 'the pop-up window' });
  // Its rows lie just below the field; give it a moment to draw them.
  const shot = join(home, 'popup.gray');
  const brightness = await waitFor(() => {
    const grab = x11('ffmpeg', '-v', 'error', '-y', '-f', 'x11grab', '-video_size', '1920x1080', '-i', desktop.display,
      '-frames:v', '1', '-vf', `crop=${w - 8}:60:${left + x + 4}:${top + y + h + 8}`, '-f', 'rawvideo', '-pix_fmt', 'gray', shot);
    if (grab.status !== 0) return false;
    const px = readFileSync(shot);
    return px.reduce((a, b) => a + b, 0) / px.length;
  }, { what: 'a picture of the pop-up' });
  x11(process.env.QUORVANE_TYPE_TEXT, 'Quorvane', 'key', 'Escape');
  assert.ok(brightness < 100, `mean grey ${brightness} of 255`);
});

// Keys and the click come through the X server as a user's would, the click right after the last key.
test('a click right after typing sends the whole text, as the field shows it at the click', async () => {
  await app.setRect({ width: 1200, height: 800 });
  await show('/meetings', '[data-testid="meeting-row"]');
  const button = (name) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '${name}')`;
  await app.execute(`${button('New Meeting')}.click()`);
  await waitFor(() => app.execute(`return document.activeElement?.placeholder === 'City Council Regular Meeting'`), {
    what: 'the title field to take what is typed',
  });
  const [x, y] = await app.execute(`const r = ${button('Create')}.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2].map(Math.round);`);
  await app.execute(`window.atClick = [];
    document.addEventListener('mousedown', () => atClick.push(document.activeElement.value), { capture: true, once: true });`);
  const typed = spawnSync(process.env.QUORVANE_TYPE_TEXT, ['Quorvane', 'text', 'Town Board', 'click', String(x), String(y)], {
    env: { ...process.env, DISPLAY: desktop.display }, encoding: 'utf8',
  });
  assert.equal(typed.status, 0, typed.stderr);
  const made = await waitFor(async () => (await api('/api/meetings')).find((m) => m.title.startsWith('Town')), {
    what: 'the meeting to be created',
  });
  assert.deepEqual(await app.execute('return window.atClick'), ['Town Board']);
  assert.equal(made.title, 'Town Board');
});
