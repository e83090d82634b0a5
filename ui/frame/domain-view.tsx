// A domain's views are a chunk of their own, fetched from the embedded assets on the first visit
// to one of them (the loaders are listed in domains.ts).
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useLive } from '../components/use-live';
import { errorMessage } from '../client/api-client';
import { DOMAINS } from './domains';

type DomainModule = Record<string, unknown>;
type Loader = () => Promise<DomainModule>;

export interface DomainLoader {
  /** The domain's module once it has loaded, else undefined. */
  ready(domain: string): DomainModule | undefined;
  /** Loads the domain once; a domain without views loads as empty. A failed load is tried anew next time. */
  load(domain: string): Promise<DomainModule>;
}

export function domainLoader(loaders: Readonly<Record<string, Loader>>): DomainLoader {
  const loaded = new Map<string, DomainModule>();
  const pending = new Map<string, Promise<DomainModule>>();
  return {
    ready: (domain) => loaded.get(domain),
    load(domain) {
      const ready = loaded.get(domain);
      if (ready) return Promise.resolve(ready);
      let promise = pending.get(domain);
      if (!promise) {
        const loader = Object.prototype.hasOwnProperty.call(loaders, domain) ? loaders[domain] : undefined;
        promise = (loader ? loader() : Promise.resolve({})).then(
          (module) => {
            loaded.set(domain, module);
            pending.delete(domain);
            return module;
          },
          (error: unknown) => {
            pending.delete(domain);
            throw new Error(`The ${domain} views could not be loaded: ${errorMessage(error) || 'unknown error'}`);
          },
        );
        pending.set(domain, promise);
      }
      return promise;
    },
  };
}

const domains = domainLoader(DOMAINS);

interface DomainViewProps {
  domain: string;
  /** The name the domain's index exports the view under. */
  view: string;
}

export function DomainView({ domain, view }: DomainViewProps) {
  const [module, setModule] = useState(() => domains.ready(domain));
  const [failure, setFailure] = useState<unknown>(undefined);

  const live = useLive();
  useEffect(() => {
    const current = live.latest();
    if (module) return;
    domains.load(domain).then(
      (m) => current() && setModule(m),
      (error: unknown) => current() && setFailure(error),
    );
  }, [domain, module, live]);

  // The frame's error boundary shows it in the content area, with "Try again".
  if (failure !== undefined) throw failure;
  if (!module) {
    return (
      <div class="mx-auto max-w-4xl p-8">
        <p class="appear-late text-sm text-surface-400" role="status">
          Loading...
        </p>
      </div>
    );
  }
  const View = module[view];
  if (typeof View !== 'function') throw new Error(`The ${domain} views have no ${view}`);
  const Found = View as ComponentType;
  return <Found />;
}
