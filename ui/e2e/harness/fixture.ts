import type { Browser, BrowserContext, Page, Request } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { expectNoViolations } from './axe';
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
  /**
   * Checks what the page (the journey's own unless another is named) shows now with axe-core and
   * fails on any violation. Every view a test visits must be checked at least once: a test that
   * passes without checking one fails when it ends.
   */
  audit(what: string, page?: Page): Promise<void>;
}

const STEPS = new Set(['segment', 'roll-call', 'voting', 'minutes']);
const TOPS = new Set(['editorial', 'results', 'speakers', 'search', 'meetings', 'archive', 'settings']);

/**
 * The route a location shows, with its parameters as ":id" (`/meetings/:id/voting`), or undefined
 * for a location no route takes (the page sends it to "/").
 */
export function routeOf(url: string): string | undefined {
  const parts = new URL(url).pathname.split('/').slice(1);
  if (parts.length === 1 && parts[0] === '') return '/';
  if (!TOPS.has(parts[0])) return undefined;
  return '/' + parts.map((part, i) => (i === 0 || STEPS.has(part) ? part : ':id')).join('/');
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
  let visited = new Set<string>();
  let audited = new Set<string>();
  // The page says which location each view it draws belongs to (with the main layout up, so not
  // the connect screen): the init script runs in every document, across reloads too.
  const watchViews = async (watched: BrowserContext) => {
    await watched.exposeBinding('__qvViewShown', (_source, path: string) => {
      const route = routeOf(`http://page${path}`);
      if (route !== undefined) visited.add(route);
    });
    await watched.addInitScript(() => {
      let last = '';
      const note = () => {
        const path = document.querySelector('nav[aria-label="Main"]') ? location.pathname : '';
        if (path === last) return;
        last = path;
        if (path !== '') (window as unknown as { __qvViewShown(path: string): void }).__qvViewShown(path);
      };
      new MutationObserver(note).observe(document, { childList: true, subtree: true });
    });
  };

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
    visited = new Set();
    audited = new Set();
    await watchViews(context);
    page = await context.newPage();
    requests = [];
    context.on('request', (request) => requests.push(request));
  });
  afterEach(async ({ task }) => {
    await Promise.all([context?.close(), ...others.map((other) => other.close())]);
    others = [];
    const unchecked = [...visited].filter((route) => !audited.has(route));
    if (task.result?.state !== 'fail' && unchecked.length > 0) {
      throw new Error(`views shown but never checked with axe (journey.audit): ${unchecked.join(', ')}`);
    }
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
      await watchViews(other);
      return other.newPage();
    },
    async audit(what, on = page) {
      await expectNoViolations(on, what);
      // The connect screen stands in front of every route while disconnected: it checks no view.
      const route = routeOf(on.url());
      if (route !== undefined && (await on.getByRole('navigation', { name: 'Main' }).count()) > 0) audited.add(route);
    },
  };
}
