import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';
import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { CONNECT_FAILED, ConnectPage } from './pages/connect-page';
import { MainLayoutPage, connectedAt } from './pages/main-layout-page';

const journey = useJourney();

/** An address on which nothing listens: a port the system just handed out and took back. */
async function deadAddress(): Promise<string> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}

const storedRecord = (url: string) =>
  `{"state":{"serverUrl":"${url}","defaultModel":"base","defaultDiarize":true,"defaultLanguage":"",` +
  `"defaultOutputFormats":["json","txt","srt"],"defaultOutputTemplate":"","servers":[],"editorName":""},"version":0}`;

describe('connect screen', () => {
  it('on a first start shows "http://" and sends nothing', async () => {
    const { page, pageUrl } = journey;
    await page.goto(pageUrl);
    const screen = new ConnectPage(page);
    await screen.heading.waitFor();
    await journey.audit('the connect screen');
    expect(await screen.urlField.inputValue()).toBe('http://');
    expect(await screen.urlField.getAttribute('placeholder')).toMatch(/^http:\/\/[\d.]+:8765$/);
    expect(await screen.connectButton.isEnabled()).toBe(true);
    const texts = await page.locator('body').innerText();
    for (const text of [
      'Connect to a backend server to begin transcribing',
      'Server URL',
      'The backend server handles all GPU processing.\nThis client connects to it over the network.',
    ]) {
      expect(texts).toContain(text);
    }
    await page.waitForLoadState('networkidle');
    expect(journey.serverRequests().map((r) => r.url())).toEqual([]);
    expect(await page.evaluate(() => localStorage.getItem('quorvane'))).toBeNull();
  });

  it.each(['enter', 'button'] as const)('connects by %s and shows the main layout', async (via) => {
    const { page, pageUrl, server } = journey;
    await page.goto(pageUrl);
    await new ConnectPage(page).connect(server.url, via);
    const main = new MainLayoutPage(page);
    await main.waitUntilShown();
    await main.connection('Connected').waitFor();
    await journey.audit('the Transcribe view');
    expect(journey.serverRequests().some((r) => r.url() === `${server.url}/api/health`)).toBe(true);
  });

  it('shows "Connecting..." on a disabled button, then the failure message for a wrong address', async () => {
    const { page, pageUrl } = journey;
    const wrong = await deadAddress();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route(`${wrong}/api/health`, async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(pageUrl);
    const screen = new ConnectPage(page);
    await screen.connect(wrong);
    await expect.poll(() => screen.connectButton.innerText()).toBe('Connecting...');
    expect(await screen.connectButton.isDisabled()).toBe(true);
    await journey.audit('the connect screen while connecting');
    release();
    await screen.error.waitFor();
    await journey.audit('the connect screen with its failure');
    expect(await screen.error.innerText()).toBe(CONNECT_FAILED);
    expect(await screen.connectButton.innerText()).toBe('Connect');
    expect(await screen.connectButton.isEnabled()).toBe(true);
    expect(await new MainLayoutPage(page).navigation.count()).toBe(0);
  });

  it.each([
    ['no-preference', 'spin', '0.15s'],
    ['reduce', 'none', '0s'],
  ] as const)('with %s motion the loader turns: %s; the button fades: %s', async (motion, animation, transition) => {
    const { page, pageUrl } = journey;
    await page.emulateMedia({ reducedMotion: motion });
    const wrong = await deadAddress();
    await page.route(`${wrong}/api/health`, () => new Promise(() => {}));
    await page.goto(pageUrl);
    const screen = new ConnectPage(page);
    await screen.connect(wrong);
    const loader = screen.connectButton.locator('svg.animate-spin');
    await loader.waitFor();
    expect(await loader.evaluate((el) => getComputedStyle(el).animationName)).toBe(animation);
    expect(await screen.connectButton.evaluate((el) => getComputedStyle(el).transitionDuration)).toBe(transition);
  });

  it('stores exactly the settings record, the address without its trailing slash', async () => {
    const { page, pageUrl, server } = journey;
    await page.goto(pageUrl);
    await new ConnectPage(page).connect(`${server.url}/`);
    await new MainLayoutPage(page).waitUntilShown();
    await journey.audit('the Transcribe view');
    expect(await page.evaluate(() => localStorage.getItem('quorvane'))).toBe(storedRecord(server.url));
  });

  it('connects by itself after a reload with a stored address', async () => {
    const { page, server } = journey;
    const main = await connectedAt(journey);
    const before = journey.serverRequests().length;
    await page.reload();
    await main.waitUntilShown();
    await journey.audit('the Transcribe view after a reload');
    const after = journey
      .serverRequests()
      .slice(before)
      .map((r) => r.url());
    expect(after).toContain(`${server.url}/api/health`);
  });

  it('with a stored address that does not answer waits silently; Connect then shows the failure', async () => {
    const { context, page, pageUrl } = journey;
    const wrong = await deadAddress();
    await context.addInitScript((record) => localStorage.setItem('quorvane', record), storedRecord(wrong));
    const failed = page.waitForEvent('requestfailed', (r) => r.url() === `${wrong}/api/health`);
    await page.goto(pageUrl);
    await failed;
    const screen = new ConnectPage(page);
    expect(await screen.urlField.inputValue()).toBe(wrong);
    expect(await screen.error.count()).toBe(0);
    await screen.connectButton.click();
    await screen.error.waitFor();
    expect(await screen.error.innerText()).toBe(CONNECT_FAILED);
  });
});

describe('routes and sidebar', () => {
  it.each([
    ['/', ['Transcribe']],
    ['/results', ['Results']],
    ['/results/abc', ['Results']],
    ['/meetings/m1/voting', ['Meetings']],
  ])('at %s the active item is %j', async (path, active) => {
    const { page, pageUrl } = journey;
    const main = await connectedAt(journey);
    await journey.audit('the Transcribe view');
    // A full load of the deep location: served as the start page, connected from the stored address.
    await page.goto(pageUrl + path);
    await main.waitUntilShown();
    expect(new URL(page.url()).pathname).toBe(path);
    await expect.poll(() => main.activeItems()).toEqual(active);
    await journey.audit(`the view at ${path}`);
  });

  it('navigates by the sidebar, adding history entries', async () => {
    const { page } = journey;
    const main = await connectedAt(journey);
    await main.item('Speakers').click();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/speakers');
    expect(await main.activeItems()).toEqual(['Speakers']);
    await journey.audit('the Speakers view');
    await page.goBack();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/');
    expect(await main.activeItems()).toEqual(['Transcribe']);
    await journey.audit('the Transcribe view');
  });

  it('replaces a location no route matches with "/"', async () => {
    const { page, pageUrl, server } = journey;
    await page.goto(`${pageUrl}/no/such/place`);
    const screen = new ConnectPage(page);
    await screen.heading.waitFor();
    // While disconnected the routes rest: the location stays as the window holds it.
    expect(new URL(page.url()).pathname).toBe('/no/such/place');
    const entries = await page.evaluate(() => history.length);
    await screen.connect(server.url);
    const main = new MainLayoutPage(page);
    await main.waitUntilShown();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/');
    expect(await page.evaluate(() => history.length)).toBe(entries);
    expect(await main.activeItems()).toEqual(['Transcribe']);
    await journey.audit('the Transcribe view');
  });

  it('shows the connection and the server platform in the footer', async () => {
    const { page, server } = journey;
    const main = await connectedAt(journey);
    const health = await (await fetch(`${server.url}/api/health`)).json();
    await main.connection('Connected').waitFor();
    const footer = await main.sidebar.innerText();
    expect(footer).toContain(health.system.platform);
    if (health.gpu?.available) expect(footer).toContain(health.gpu.device_name);
    expect(await page.getByText('Disconnected').count()).toBe(0);
    await journey.audit('the Transcribe view');
  });
});
