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
  /** Another user's page: a browser context of its own (own storage), closed after the test. */
  openPage(): Promise<Page>;
}

export interface JourneyOptions {
  /** Yields a stopped server's data directory, which the file's server starts on a copy of. */
  seed?: () => Promise<string>;
  /** How long making the seed may take (it may wait for transcriptions). */
  seedTimeoutMs?: number;
  /** More command-line options for the file's server. */
  serverArgs?: string[];
}

/**
 * One browser, one page server and one reference server per test file; a fresh browser context
 * (empty storage) and page for every test.
 */
export function useJourney(options: JourneyOptions = {}): Journey {
  let browser: Browser;
  let site: StaticServer;
  let server: ReferenceServer;
  let context: BrowserContext;
  let page: Page;
  let requests: Request[] = [];
  let others: BrowserContext[] = [];

  beforeAll(async () => {
    [browser, site, server] = await Promise.all([
      launchBrowser(),
      startStaticServer(distDir()),
      (options.seed ? options.seed() : Promise.resolve(undefined)).then((seed) =>
        ReferenceServer.start({ seed, args: options.serverArgs }),
      ),
    ]);
  }, options.seedTimeoutMs);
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
    await Promise.all([context?.close(), ...others.map((other) => other.close())]);
    others = [];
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
    async openPage() {
      const other = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      others.push(other);
      return other.newPage();
    },
  };
}
