// A segment's video in the real window's segment editor: WebKitGTK plays it (with no sound device),
// the hotkeys and a click on the waveform move it, and the speed list sets its rate. Last, closing
// the window with an unsaved correction asks first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { APP_ORIGIN, startServer, waitFor } from './harness.mjs';
import { api, ingestDocument } from './video-fixture.mjs';
import { openConnectedApp, videoState } from './video-window.mjs';

const home = mkdtempSync(join(tmpdir(), 'quorvane-segment-video-'));
const EDITOR = 'Dana Editor';
const SECONDS = 8;
const KEYS = { space: '\uE00D', f3: '\uE033', f4: '\uE034' };
let server;
let desktop;
let app;

before(async () => {
  const dataDir = join(home, 'server');
  server = await startServer(dataDir);
  const doc = await ingestDocument(server.url, dataDir, 'Committee 2026-11-10', [
    { seconds: SECONDS, words: 'The committee will now hear the first item on the agenda.' },
  ]);
  const [segment] = doc.segments;
  await api(server.url, `/api/editorial/segments/${segment.id}/claim?editor_name=${encodeURIComponent(EDITOR)}`, { method: 'POST' });

  ({ desktop, app } = await openConnectedApp(home, server.url));
  // The editor's name, as Settings keeps it, before the editor opens.
  await app.execute(`const kept = JSON.parse(localStorage.getItem('quorvane'));
    kept.state.editorName = arguments[0];
    localStorage.setItem('quorvane', JSON.stringify(kept));`, [EDITOR]);
  await app.navigate(`${APP_ORIGIN}/editorial/${doc.id}/segment/${segment.id}`);
  await waitFor(async () => {
    const shown = await app.execute(`return !!document.querySelector('video') && !!document.querySelector('[data-testid="waveform"]')`);
    return shown && (await videoState(app, 'video')).width > 0;
  }, { timeout: 30000, what: "the segment's video and waveform" });
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

// Keys and clicks as the user gives them: the page may start playback with sound only then.
const press = (key) => app.command('POST', '/actions', {
  actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
});
const video = () => videoState(app, 'video');
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.15, `${what}: ${a} s, not ${b} s`);

test('Space plays the video, and plays it on with sound to no device', async () => {
  const start = await video();
  assert.equal(start.paused, true);
  assert.ok(Math.abs(start.duration - SECONDS) < 0.1, `${start.duration} s`);
  await press(KEYS.space);
  const playing = await waitFor(async () => {
    const s = await video();
    return s.t > 0.5 && s;
  }, { what: 'the position to move' });
  assert.equal(playing.paused, false);
  assert.equal(playing.error, null);
});

test('Space pauses; F3 and F4 move 5 s back and on, within the video; a click on the waveform seeks to its place', async () => {
  await press(KEYS.space);
  const paused = await waitFor(async () => {
    const s = await video();
    return s.paused && s;
  }, { what: 'the video to pause' });
  assert.ok(paused.t > 0.5 && paused.t < 5, `paused at ${paused.t} s`);
  const after = async (key, what, moved) => {
    await press(key);
    return waitFor(async () => {
      const s = await video();
      return moved(s.t) && s;
    }, { what });
  };
  near((await after(KEYS.f3, 'F3 to go back to the start', (t) => t < 0.2)).t, 0, 'F3 stops at the start');
  const on = await after(KEYS.f4, 'F4 to move on', (t) => t > 1);
  near(on.t, 5, 'after F4');
  const back = await after(KEYS.f3, 'F3 to move back', (t) => t < 4);
  near(back.t, 0, 'after F3');
  assert.equal(back.paused, true, 'the steps do not start playback');

  // A quarter of the way along the strip: the pointer goes to an offset from its centre.
  const canvas = await app.command('POST', '/element', { using: 'css selector', value: '[data-testid="waveform"]' });
  const width = await app.execute(`return document.querySelector('[data-testid="waveform"]').getBoundingClientRect().width`);
  const dx = -Math.round(width / 4);
  const clicked = ((Math.floor(width / 2) + dx) / width) * SECONDS;
  await app.command('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', origin: canvas, x: dx, y: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }],
  });
  const sought = await waitFor(async () => {
    const s = await video();
    return Math.abs(s.t - back.t) > 0.5 && s;
  }, { what: 'the click to seek' });
  assert.ok(sought.t >= clicked - 0.15 && sought.t < clicked + 1, `at ${sought.t} s after a click at ${clicked} s`);
  // Seeking from the strip plays from there.
  await waitFor(async () => (await video()).t > sought.t + 0.3, { what: 'playback from the clicked place' });
});

test('the speed list sets the rate, and playback goes on at it', async () => {
  await app.click('select[aria-label="Playback speed"] option[value="2"]');
  const fast = await waitFor(async () => {
    const s = await video();
    return s.rate === 2 && s;
  }, { what: 'the rate of 2' });
  assert.equal(fast.paused, false);
  assert.equal(await app.execute(`return document.querySelector('select[aria-label="Playback speed"]').value`), '2');
  await waitFor(async () => {
    const s = await video();
    return (s.t > fast.t + 0.5 || s.t >= s.duration) && s.error === null;
  }, { what: 'playback at double speed' });
});

// Runs last: it stops the server and closes the app.
test('closing the window with a correction the server has not got asks first, and Stay keeps it', async () => {
  // The server goes away, so the correction stays unsaved however long the close takes.
  server.process.kill('SIGTERM');
  await new Promise((resolve) => server.process.once('exit', resolve));
  const field = await app.element('textarea');
  await app.command('POST', `/element/${field}/value`, { text: ' corrected' });
  const edited = await waitFor(async () => {
    const text = await app.execute(`return document.body.innerText.includes('Unsaved changes') && document.querySelector('textarea').value`);
    return text?.endsWith(' corrected') && text;
  }, { what: 'the correction to be unsaved' });

  desktop.askToClose();
  assert.equal(desktop.answerDialog('key', 'Escape'), 'owner Quorvane\ntype dialog\nmodal yes\n');
  assert.equal(await app.execute(`return document.querySelector('textarea').value`), edited, 'Stay keeps the correction');
  desktop.askToClose();
  desktop.answerDialog('key', 'alt+l');
  await waitFor(() => !desktop.appRunning(), { what: 'the app to end' });
});
