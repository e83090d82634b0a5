import type { Page, Request } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { ConnectPage } from './pages/connect-page';
import { MainLayoutPage } from './pages/main-layout-page';

const journey = useJourney();
const INTERVAL = 15_000;

/** Health requests of the page, each with how it ended. */
function watchHealth(page: Page, serverUrl: string) {
  const sent: Request[] = [];
  const failed: Request[] = [];
  const finished: Request[] = [];
  const isHealth = (r: Request) => r.url() === `${serverUrl}/api/health`;
  page.on('request', (r) => isHealth(r) && sent.push(r));
  page.on('requestfailed', (r) => isHealth(r) && failed.push(r));
  page.on('requestfinished', (r) => isHealth(r) && finished.push(r));
  return {
    sent,
    failed,
    finished,
    settled: () => sent.length === failed.length + finished.length,
  };
}

/**
 * Connected at `path`, with the page's timers under the test's control. The clock stands still
 * from the connect screen on, so the health watch's timer starts at a known moment: within the
 * first few hundred milliseconds the test lets pass once the sidebar is drawn.
 */
async function connectedWithClock(path: string) {
  const { page, pageUrl, server } = journey;
  const health = watchHealth(page, server.url);
  await page.clock.install();
  await page.goto(pageUrl + path);
  const screen = new ConnectPage(page);
  await screen.urlField.waitFor();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await screen.connect(server.url);
  const main = new MainLayoutPage(page);
  await main.waitUntilShown();
  await page.clock.runFor(500);
  // The connect's own health requests are answered before the watch is looked at.
  await expect.poll(() => health.sent.length > 0 && health.settled()).toBe(true);
  // The view's own code may still be on its way after the sidebar is drawn: check it once it is.
  await page.getByRole('main').getByRole('heading', { level: 1 }).waitFor();
  await journey.audit(`the view at ${path}`);
  return { main, health, before: { finished: health.finished.length, failed: health.failed.length } };
}

describe('health watch', () => {
  it('notices a stopped server at the third failed request and reconnects once it is back', async () => {
    const { page, server } = journey;
    const { main, health, before } = await connectedWithClock('/speakers');
    const sent = health.sent.length;

    await page.clock.runFor(INTERVAL - 2_000);
    expect(health.sent).toHaveLength(sent);
    await page.clock.runFor(2_000);
    await expect.poll(() => health.finished.length).toBe(before.finished + 1);

    await server.stop();
    await page.clock.runFor(INTERVAL);
    await page.clock.runFor(INTERVAL);
    await expect.poll(() => health.failed.length).toBe(before.failed + 2);
    expect(await main.navigation.isVisible()).toBe(true);

    await page.clock.runFor(INTERVAL);
    const screen = new ConnectPage(page);
    await screen.heading.waitFor();
    await page.clock.resume();
    // The one reconnection attempt right after the disconnect fails too, silently.
    await expect.poll(() => health.failed.length).toBe(before.failed + 4);
    expect(await screen.urlField.inputValue()).toBe(server.url);
    expect(await screen.error.count()).toBe(0);

    await server.restart();
    await screen.connectButton.click();
    await main.waitUntilShown();
    expect(new URL(page.url()).pathname).toBe('/speakers');
    expect(await main.activeItems()).toEqual(['Speakers']);
  });

  it('brings the main layout back by itself when the reconnection attempt succeeds', async () => {
    const { page, server } = journey;
    const { main, health, before } = await connectedWithClock('/results/abc');
    // Three health requests lost on the way; the server itself stays up for the reconnection,
    // which is held until the connect screen has been seen.
    let refused = 0;
    let release!: () => void;
    const screenSeen = new Promise<void>((resolve) => (release = resolve));
    await page.route(`${server.url}/api/health`, async (route) => {
      if (refused < 3) {
        refused++;
        await route.abort('connectionrefused');
      } else {
        await screenSeen;
        await route.continue();
      }
    });

    await page.clock.runFor(2 * INTERVAL);
    await expect.poll(() => health.failed.length).toBe(before.failed + 2);
    expect(await main.navigation.isVisible()).toBe(true);
    await page.clock.runFor(INTERVAL);
    await new ConnectPage(page).heading.waitFor();
    await page.clock.resume();
    release();
    await expect.poll(() => health.finished.length).toBe(before.finished + 1);
    await main.waitUntilShown();
    expect(new URL(page.url()).pathname).toBe('/results/abc');
    expect(await main.activeItems()).toEqual(['Results']);
  });
});
