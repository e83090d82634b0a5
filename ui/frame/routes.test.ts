import { describe, expect, expectTypeOf, it } from 'vitest';
import { DOMAINS } from './domains';
import { ROUTES, type DomainRoute } from './routes';

describe('route table', () => {
  it.each(ROUTES)('$path shows the $view of $domain', async ({ domain, view }) => {
    const module: Record<string, unknown> = await DOMAINS[domain]();
    expect(typeof module[view]).toBe('function');
  });

  it('names each location once', () => {
    const paths = ROUTES.map((r) => r.path);
    expect(new Set(paths).size).toBe(paths.length);
  });

  // Held by the type check: a route naming a view its domain does not export does not build.
  it('takes only the views a domain exports', () => {
    type At<D, V> = { path: string; domain: D; view: V };
    expectTypeOf<At<'meetings', 'VotingView'>>().toExtend<DomainRoute>();
    expectTypeOf<At<'meetings', 'VotingVeiw'>>().not.toExtend<DomainRoute>();
    expectTypeOf<At<'meetings', 'SearchView'>>().not.toExtend<DomainRoute>();
    expectTypeOf<At<'nowhere', 'NowhereView'>>().not.toExtend<DomainRoute>();
  });
});
