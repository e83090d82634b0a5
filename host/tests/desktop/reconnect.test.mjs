// The real window keeps the server address typed in one run and connects by itself in the next.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { homeEnv, startDesktop, waitFor } from './harness.mjs';

const ENTER = '\uE007';
const home = mkdtempSync(join(tmpdir(), 'quorvane-reconnect-'));
let server;
let desktop;

// The reference server on an ephemeral port; resolves once it names its address.
function startServer() {
  const bin = process.env.QUORVANE_SERVER_BIN;
  if (!bin || !existsSync(bin)) throw new Error('QUORVANE_SERVER_BIN must name the reference server');
  const child = spawn(bin, ['--listen', '127.0.0.1:0', '--data', join(home, 'server')], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    const read = (d) => {
      out += d;
      const m = /Listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve({ url: m[1].replace(/\/$/, ''), process: child });
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`reference server ended (${code}): ${out}`)));
  });
}

before(async () => {
  server = await startServer();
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

async function findElement(app, css) {
  const found = await app.command('POST', '/element', { using: 'css selector', value: css });
  return Object.values(found)[0];
}

test('the address typed in the first run connects the second run by itself', async () => {
  let app = await desktop.launch();
  await app.waitForLoad();
  await waitFor(async () => (await fieldValue(app)) === 'http://', { what: 'the connect screen' });

  const field = await findElement(app, '#server-url');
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
