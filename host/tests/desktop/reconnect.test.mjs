// The real window keeps the server address typed in one run and connects by itself in the next.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, startServer, waitFor } from './harness.mjs';

const ENTER = '\uE007';
const home = mkdtempSync(join(tmpdir(), 'quorvane-reconnect-'));
let server;
let desktop;

before(async () => {
  server = await startServer(join(home, 'server'));
  desktop = await startDesktop({
    env: homeEnv(home),
  });
});

after(async () => {
  await desktop?.stop();
  server?.process.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

const mainLayoutShown = (app) => app.execute(`return !!document.querySelector('nav[aria-label="Main"]');`);
const fieldValue = (app) => app.execute(`const f = document.getElementById('server-url'); return f ? f.value : null;`);

test('the address typed in the first run connects the second run by itself', async () => {
  let app = await desktop.launch();
  await app.waitForLoad();
  await waitFor(async () => (await fieldValue(app)) === 'http://', { what: 'the connect screen' });

  const field = await app.element('#server-url');
  await app.command('POST', `/element/${field}/clear`, {});
  await app.command('POST', `/element/${field}/value`, { text: server.url + ENTER });
  await waitFor(() => mainLayoutShown(app), { what: 'the main layout after connecting' });
  const stored = JSON.parse(await app.execute(`return localStorage.getItem('quorvane');`));
  assert.equal(stored.state.serverUrl, server.url);
  await app.quit();

  app = await desktop.launch();
  await app.waitForLoad();
  await waitFor(() => mainLayoutShown(app), { what: 'the main layout without any input' });
  assert.equal(await app.execute('return location.pathname'), '/');
  const footer = await app.execute(`return document.querySelector('aside').innerText;`);
  assert.match(footer, /Connected/);
  await app.quit();
});
