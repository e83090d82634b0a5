// An archive meeting watched in the real window: WebKitGTK plays its video parts through
// GStreamer (with no sound device, as under Xvfb), and the transcript follows playback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ORIGIN, startServer, waitFor } from './harness.mjs';
import { api, ingestDocument, reviewSegment } from './video-fixture.mjs';
import { openConnectedApp, videoState } from './video-window.mjs';

const home = mkdtempSync(join(tmpdir(), 'quorvane-archive-video-'));
// Each part's rows on its own clock; the merged transcript puts part 2's after part 1's 4 s.
const PART_ROWS = [
  [
    { start: 0, end: 1.5, speaker: 'Chair', text: 'The meeting is called to order.' },
    { start: 1.5, end: 4, speaker: 'Clerk', text: 'All members are present.' },
  ],
  [
    { start: 0, end: 3, speaker: 'Chair', text: 'We resume after the break.' },
    { start: 3, end: 6, speaker: 'Clerk', text: 'The motion is carried.' },
  ],
];
let server;
let desktop;
let app;
let meetingId;
let parts;

before(async () => {
  const dataDir = join(home, 'server');
  server = await startServer(dataDir);
  const doc = await ingestDocument(server.url, dataDir, 'Council 2026-11-03', [
    { seconds: 4, words: 'The meeting is called to order.' },
    { seconds: 6, words: 'We resume after the break.' },
  ]);
  parts = doc.segments;
  for (const [i, s] of parts.entries()) await reviewSegment(server.url, s.id, PART_ROWS[i]);
  await api(server.url, `/api/editorial/documents/${doc.id}/merge`, { method: 'POST' });
  const meeting = await api(server.url, '/api/meetings', {
    method: 'POST',
    body: { title: 'Regular Council Meeting', body_name: 'City Council', scheduled_start: '2026-11-03T19:00:00', document_id: doc.id },
  });
  meetingId = String(meeting.id);
  await api(server.url, `/api/meetings/${meetingId}/publish`, { method: 'POST' });

  ({ desktop, app } = await openConnectedApp(home, server.url));
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const VIDEO = '[data-testid="archive-video"]';
const ROW = '[data-testid="archive-transcript-row"]';
const activeRow = () => app.execute(`return [...document.querySelectorAll('${ROW}')].findIndex((r) => r.getAttribute('aria-current') === 'true')`);
const PART_BUTTON = '[aria-label="Video parts"] button';
// Clicked as the user does: the page may start playback with sound only on a user's gesture.
const clickRow = (i) => app.click(`${ROW}:nth-of-type(${i + 1})`);
// The position and the highlighted row read in one go, so that they belong to the same moment.
const moment = () => app.execute(`const v = document.querySelector('${VIDEO}');
  return { t: v.currentTime, row: [...document.querySelectorAll('${ROW}')].findIndex((r) => r.getAttribute('aria-current') === 'true') };`);

test('the first part plays from a row, and the highlight moves on as playback passes the next row', async () => {
  await app.navigate(`${APP_ORIGIN}/archive/${meetingId}`);
  await waitFor(() => app.execute(`return document.querySelectorAll('${ROW}').length === 4 && !!document.querySelector('${VIDEO}')`),
    { timeout: 30000, what: 'the transcript and the video' });
  const buttons = await app.execute(`return [...document.querySelectorAll('${PART_BUTTON}')].map((b) => b.textContent)`);
  assert.deepEqual(buttons, ['Part 1', 'Part 2']);
  assert.equal(await activeRow(), 0, 'at 0 s the first row is active');

  await clickRow(0);
  const first = await waitFor(async () => {
    const m = await moment();
    return m.t > 0.2 && m;
  }, { what: 'playback to start' });
  assert.ok(first.t < 1.5, `${first.t} s`);
  assert.equal(first.row, 0);
  // The highlight follows the player's time updates, a little behind its position: never ahead.
  const second = await waitFor(async () => {
    const m = await moment();
    return m.row !== 0 && m;
  }, { what: 'the highlight to move on' });
  assert.equal(second.row, 1);
  assert.ok(second.t >= 1.5 && second.t < 3, `the second row is active at ${second.t} s`);
  const state = await videoState(app, VIDEO);
  assert.equal(state.error, null);
  assert.equal(state.paused, false);
  assert.equal(state.width, 320, 'the picture is decoded');
  assert.ok(state.src.endsWith(`/video/segments/${parts[0].id}`), state.src);
});

test('after switching to part 2 a row jumps to its time in that part', async () => {
  await app.click(`${PART_BUTTON}:nth-of-type(2)`);
  await waitFor(async () => {
    const state = await videoState(app, VIDEO);
    return state.src.endsWith(`/video/segments/${parts[1].id}`) && state.width > 0;
  }, { what: 'the second part to show its picture' });
  assert.deepEqual(await app.execute(`return [...document.querySelectorAll('${PART_BUTTON}')].map((b) => b.getAttribute('aria-pressed'))`),
    ['false', 'true']);
  // The third row, part 2's first, starts at 4 s of the merged transcript: 4 s into part 2.
  await clickRow(2);
  const jumped = await waitFor(async () => {
    const m = await moment();
    return m.row === 2 && m.t >= 4 && m;
  }, { what: 'part 2 at 4 s with the third row active' });
  assert.ok(jumped.t < 5.5, `${jumped.t} s`);
  await waitFor(async () => (await moment()).t > jumped.t + 0.3, { what: 'part 2 to play on' });
  const state = await videoState(app, VIDEO);
  assert.equal(state.error, null);
  assert.equal(state.paused, false);
  assert.ok(state.duration > 5.5 && state.duration < 6.5, `part 2 lasts ${state.duration} s`);
});
