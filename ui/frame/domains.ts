// Every domain of views with the loader of its index, and the names each index exports its views
// under. A loader is a dynamic import, so the build makes each domain a chunk of its own, fetched
// on the first visit to one of its routes.
import type { ComponentChild } from 'preact';

export const DOMAINS = {
  archive: () => import('../views/archive'),
  editorial: () => import('../views/editorial'),
  meetings: () => import('../views/meetings'),
  search: () => import('../views/search'),
  settings: () => import('../views/settings'),
  transcription: () => import('../views/transcription'),
};

export type Domain = keyof typeof DOMAINS;

type Exports<D extends Domain> = Awaited<ReturnType<(typeof DOMAINS)[D]>>;

/** The exports of a domain's index that can be shown without props: its views. */
export type ViewOf<D extends Domain> = {
  [K in keyof Exports<D>]: Exports<D>[K] extends (props: Record<string, never>) => ComponentChild ? K : never;
}[keyof Exports<D>] &
  string;
