import type { Browser, BrowserContext, Page, Request } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { launchBrowser } from './browser';
import { distDir } from './env';
import { ReferenceServer } from './reference-server';
import { startStaticServer, type StaticServer } from './static-server';

export interface Journey {
  /** Where the built page is served. */
  readonly pageUrl: string;
  readonly server: ReferenceServer;
  readonly context: BrowserContext;
  readonly page: Page;
  /** Every request the page made, in order, since the test began. */
  readonly requests: Request[];
  /** The requests that went to the reference server (anything but the page's own files). */
  serverRequests(): Request[];
}

/**
 * One browser, one page server and one reference server per test file; a fresh browser context
 * (empty storage) and page for every test.
 */
export function useJourney(): Journey {
  let browser: Browser;
  let site: StaticServer;
  let server: ReferenceServer;
  let context: BrowserContext;
  let page: Page;
  let requests: Request[] = [];

  beforeAll(async () => {
    [browser, site, server] = await Promise.all([
      launchBrowser(),
      startStaticServer(distDir()),
      ReferenceServer.start(),
    ]);
  });
  afterAll(async () => {
    await Promise.all([browser?.close(), site?.close(), server?.dispose()]);
  });
  beforeEach(async () => {
    context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    page = await context.newPage();
    requests = [];
    context.on('request', (request) => requests.push(request));
  });
  afterEach(async () => {
    await context?.close();
  });

  return {
    get pageUrl() {
      return site.url;
    },
    get server() {
      return server;
    },
    get context() {
      return context;
    },
    get page() {
      return page;
    },
    get requests() {
      return requests;
    },
    serverRequests() {
      return requests.filter((request) => !request.url().startsWith(`${site.url}/`));
    },
  };
}
