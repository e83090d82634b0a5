// An in-memory meetings server behind the ApiClient's request, for the view tests: it records each
// request and can hold back or refuse answers.
import { vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';

export interface Recorded {
  path: string;
  method: string;
  body: unknown;
}

type Handler = (body: unknown) => unknown;

export class FakeMeetingsServer {
  requests: Recorded[] = [];
  private routes = new Map<string, Handler>();
  private held = new Map<string, { resolve: () => void }[]>();
  private holding = new Set<string>();
  private refusing = new Set<string>();

  constructor() {
    vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
      const method = options?.method ?? 'GET';
      const body = options?.body === undefined ? undefined : JSON.parse(options.body);
      this.requests.push({ path, method, body });
      const key = `${method} ${path}`;
      if (this.holding.has(key)) {
        await new Promise<void>((resolve) => {
          this.held.set(key, [...(this.held.get(key) ?? []), { resolve }]);
        });
      }
      if (this.refusing.has(key)) throw new ApiError('refused', 500);
      const handler = this.routes.get(key);
      return handler ? (handler(body) as never) : undefined;
    });
  }

  on(method: string, path: string, handler: Handler | object | string | number | boolean | null | undefined): this {
    this.routes.set(`${method} ${path}`, typeof handler === 'function' ? (handler as Handler) : () => handler);
    return this;
  }

  refuse(method: string, path: string): this {
    this.refusing.add(`${method} ${path}`);
    return this;
  }

  /** Answers to this request wait until `release` is called. */
  hold(method: string, path: string): this {
    this.holding.add(`${method} ${path}`);
    return this;
  }

  release(method: string, path: string) {
    const key = `${method} ${path}`;
    this.holding.delete(key);
    for (const waiter of this.held.get(key) ?? []) waiter.resolve();
    this.held.delete(key);
  }

  sent(method: string, path?: string): Recorded[] {
    return this.requests.filter((r) => r.method === method && (path === undefined || r.path === path));
  }
}
