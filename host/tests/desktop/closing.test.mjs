// Closing the window: a page holding unsaved work is asked first, with the app's own dialog;
// "Stay" keeps the window and the page, "Leave" closes it. A page with nothing to keep closes at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, waitFor } from './harness.mjs';

// The app on its own desktop, its page prepared through the driver, then left to run alone.
async function appWithPage(t, script) {
  const home = mkdtempSync(join(tmpdir(), 'quorvane-closing-'));
  const desktop = await startDesktop({ env: homeEnv(home) });
  t.after(async () => {
    await desktop.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });
  const app = await desktop.launch();
  await app.waitForLoad();
  await app.execute(script);
  // The engine asks a page's beforeunload only after the user has done something on the page.
  await app.click('body');
  await desktop.letGo();
  return desktop;
}

const ended = (desktop) => waitFor(() => !desktop.appRunning(), { what: 'the app to end' });

test('with unsaved work closing asks: Stay keeps the window, Leave closes it', async (t) => {
  // What a view holding unsaved edits does.
  const desktop = await appWithPage(t, `addEventListener('beforeunload', (e) => { e.preventDefault(); e.returnValue = ''; });`);

  desktop.askToClose();
  assert.equal(desktop.answerDialog('key', 'Escape'), 'owner Quorvane\ntype dialog\nmodal yes\n');
  // Asked again: the window stayed, with the same page and its handler.
  desktop.askToClose();
  assert.equal(desktop.answerDialog('key', 'Return'), 'owner Quorvane\ntype dialog\nmodal yes\n', 'Enter stays too');
  assert.ok(desktop.appRunning());
  desktop.askToClose();
  desktop.answerDialog('key', 'alt+l');
  await ended(desktop);
});

test('with nothing to keep the window closes at once', async (t) => {
  const desktop = await appWithPage(t, '');
  desktop.askToClose();
  await ended(desktop);
});
