// An in-memory meetings server behind the ApiClient's request, for the view tests: it records each
// request and can hold back or refuse answers.
import { vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';

export interface Recorded {
  path: string;
  method: string;
  body: unknown;
}

type Handler = (body: unknown, query: URLSearchParams) => unknown;

/** A handler's answer with the X-Total-Count the server sends beside it. */
export class Counted {
  constructor(
    readonly items: unknown[],
    readonly total: number,
  ) {}
}

export class FakeMeetingsServer {
  requests: Recorded[] = [];
  private routes = new Map<string, Handler>();
  private held = new Map<string, { resolve: () => void }[]>();
  private holding = new Set<string>();
  private refusing = new Set<string>();

  constructor() {
    vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
      const answer = await this.answer(options?.method ?? 'GET', path, options?.body);
      return answer instanceof Counted ? (answer.items as never) : (answer as never);
    });
    vi.spyOn(api, 'readTagged').mockImplementation(async (path, read) => {
      const answer = await this.answer('GET', path, undefined);
      return answer instanceof Counted
        ? { value: read(answer.items), total: answer.total }
        : { value: read(answer), total: null };
    });
  }

  /** Routes by method and path, else by the path without its query, which the handler is given. */
  private async answer(method: string, path: string, text: string | undefined): Promise<unknown> {
    const body = text === undefined ? undefined : JSON.parse(text);
    this.requests.push({ path, method, body });
    const [route, query] = path.split('?');
    const whole = `${method} ${path}`;
    const key =
      this.routes.has(whole) || this.refusing.has(whole) || this.holding.has(whole) ? whole : `${method} ${route}`;
    if (this.holding.has(key)) {
      await new Promise<void>((resolve) => {
        this.held.set(key, [...(this.held.get(key) ?? []), { resolve }]);
      });
    }
    if (this.refusing.has(key)) throw new ApiError('refused', 500);
    const handler = this.routes.get(key);
    return handler ? handler(body, new URLSearchParams(query ?? '')) : undefined;
  }

  /** GET /api/meetings as the server answers it, narrowed by month and paged, over these meetings. */
  meetingList(meetings: ({ scheduled_start?: string } & Record<string, unknown>)[]): this {
    return this.on('GET', '/api/meetings', (_body: unknown, query: URLSearchParams) => {
      const month = query.get('month');
      const listed = meetings.filter((m) =>
        month !== null
          ? m.scheduled_start?.startsWith(month) === true
          : query.get('unscheduled') !== 'true' || m.scheduled_start === undefined,
      );
      const offset = Number(query.get('offset') ?? 0);
      const limit = Number(query.get('limit') ?? listed.length);
      return new Counted(listed.slice(offset, offset + limit), listed.length);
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
