// Closing the window: a page holding unsaved work (its beforeunload listeners say so) is asked
// about first, with the app's own dialog; "Stay" keeps the window and the page, "Leave" closes it.
// A page with nothing to keep closes at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, waitFor } from './harness.mjs';

const home = mkdtempSync(join(tmpdir(), 'quorvane-closing-'));
let desktop;

before(async () => {
  desktop = await startDesktop({ env: homeEnv(home) });
});

after(async () => {
  await desktop?.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const DIALOG = 'owner Quorvane\ntype dialog\nmodal yes\n';
// The app ends by itself; then its session goes too, so that the next test can launch one.
async function ended(app) {
  await waitFor(() => !desktop.appRunning(), { what: 'the app to end' });
  await app.quit();
}

async function appWith(script) {
  const app = await desktop.launch();
  await app.waitForLoad();
  await app.execute(`window.__marker = 'kept'; ${script}`);
  return app;
}

test('with unsaved work closing asks: Stay keeps the window and the page, Leave closes it', async () => {
  // What a view holding unsaved edits does.
  const app = await appWith(`addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });`);
  // Enter, and the Space of an editor used to pausing with it, stay as Escape does.
  for (const keys of [['key', 'Escape'], ['key', 'Return'], ['text', ' ']]) {
    desktop.askToClose();
    assert.equal(desktop.answerDialog(...keys), DIALOG, `${keys}`);
    await waitFor(async () => (await app.execute('return window.__marker')) === 'kept', { what: `the page after ${keys}` });
  }
  desktop.askToClose();
  desktop.answerDialog('key', 'alt+l');
  await ended(app);
});

test('a page too busy to answer in time is asked about rather than closed', async () => {
  // Four seconds of work whenever it is asked, longer than the window waits for an answer.
  const app = await appWith(`window.__busy = () => { const end = Date.now() + 4000; while (Date.now() < end); };
    addEventListener('beforeunload', __busy);`);
  desktop.askToClose();
  assert.equal(desktop.answerDialog('key', 'Escape'), DIALOG);
  assert.equal(await app.execute('return window.__marker'), 'kept');
  // Quick to answer, and holding nothing, it closes without a question.
  await app.execute(`removeEventListener('beforeunload', __busy);`);
  desktop.askToClose();
  await ended(app);
});

test('with nothing to keep the window closes at once', async () => {
  const app = await appWith('');
  desktop.askToClose();
  await ended(app);
});
