// The servers a job may go to, which of them takes the next one, and the one queue of all their
// jobs. Pure rules over records; store/fleet.ts applies them to the store.
import type { Job } from '../client/types';

/** The id under which the connected server is counted; additional servers have UUIDs. */
export const CONNECTED = '';

export interface BackendServer {
  id: string;
  name: string;
  url: string;
  enabled: boolean;
  priority: number;
}

export interface BackendServerStatus {
  id: string;
  healthy: boolean;
  queuedJobs: number;
  processingJobs: number;
  error?: string;
  /** The names of the models the server has downloaded; none when it did not say. */
  models?: string[];
  /** When the figures were asked for (ms since the epoch). */
  checkedAt?: number;
}

/** A server that takes jobs: the connected one (id CONNECTED, priority 0) or an enabled additional one. */
export interface ServerInUse {
  id: string;
  name: string;
  url: string;
  priority: number;
}

/** Two spellings of one address (a trailing slash, the host's case) are one server. */
function addressOf(url: string): string {
  const trimmed = url.trim().replace(/\/+$/, '');
  try {
    const parsed = new URL(trimmed);
    return parsed.origin + parsed.pathname.replace(/\/+$/, '');
  } catch {
    return trimmed;
  }
}

function hostOf(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

/**
 * The connected server, then the enabled additional servers in list order. An address already in
 * the list is left out, so that no server gets its jobs listed twice or counts twice in the choice.
 */
export function serversInUse(serverUrl: string, servers: readonly BackendServer[]): ServerInUse[] {
  const out: ServerInUse[] = [];
  const seen = new Set<string>();
  if (serverUrl !== '') {
    out.push({ id: CONNECTED, name: hostOf(serverUrl), url: serverUrl, priority: 0 });
    seen.add(addressOf(serverUrl));
  }
  for (const server of servers) {
    const address = addressOf(server.url);
    if (!server.enabled || address === '' || seen.has(address)) continue;
    seen.add(address);
    out.push({ id: server.id, name: server.name, url: server.url, priority: server.priority });
  }
  return out;
}

/** A server as the choice sees it. */
export interface Candidate {
  id: string;
  priority: number;
  healthy: boolean;
  /** Queued and processing jobs. */
  load: number;
  /** Downloaded models; none when unknown, which rules the server out for a named model. */
  models?: readonly string[];
}

/**
 * The servers that may take a job with `model`, best first: healthy ones that have the model
 * (any server for no model), the least loaded first; ties go to the connected server, then to the
 * lower priority, then to the earlier in the list.
 */
export function rankServers<T extends Candidate>(candidates: readonly T[], model: string): T[] {
  const tie = (c: Candidate) => (c.id === CONNECTED ? -Infinity : c.priority);
  return candidates
    .map((candidate, index) => ({ candidate, index }))
    .filter(({ candidate: c }) => c.healthy && (model === '' || (c.models?.includes(model) ?? false)))
    .sort((a, b) => a.candidate.load - b.candidate.load || tie(a.candidate) - tie(b.candidate) || a.index - b.index)
    .map(({ candidate }) => candidate);
}

/** The key of a job in the queue and in the results: its id on the connected server. */
export function jobKey(serverId: string, jobId: string): string {
  return serverId === CONNECTED ? jobId : `${serverId}\u0000${jobId}`;
}

export function serverOf(job: Job): string {
  return job._server ?? CONNECTED;
}

export function keyOf(job: Job): string {
  return jobKey(serverOf(job), job.id);
}

/** Where a job's transcript is shown. */
export function resultsPath(job: Job): string {
  const server = serverOf(job);
  return server === CONNECTED ? `/results/${job.id}` : `/results/${server}/${job.id}`;
}

function timeOf(job: Job): number {
  const time = Date.parse(job.created_at);
  return Number.isNaN(time) ? -Infinity : time;
}

/**
 * Every server's jobs, newest first; each server's own order is kept. Servers give times to the
 * second, so jobs of one second are told apart by the order this page sent them (`sentOrder`,
 * higher is later) where it knows it, else left in server order.
 */
export function mergeQueues(
  lists: readonly (readonly Job[])[],
  sentOrder: (job: Job) => number | undefined = () => undefined,
): Job[] {
  const times = lists.map((list) => list.map(timeOf));
  const heads = lists.map(() => 0);
  const total = lists.reduce((n, list) => n + list.length, 0);
  const newer = (i: number, j: number) => {
    const a = times[i][heads[i]];
    const b = times[j][heads[j]];
    if (a !== b) return a > b;
    const sa = sentOrder(lists[i][heads[i]]);
    const sb = sentOrder(lists[j][heads[j]]);
    return sa !== undefined && sb !== undefined && sa > sb;
  };
  const out: Job[] = [];
  while (out.length < total) {
    let best = -1;
    for (let i = 0; i < lists.length; i++) {
      if (heads[i] >= lists[i].length) continue;
      if (best < 0 || newer(i, best)) best = i;
    }
    out.push(lists[best][heads[best]++]);
  }
  return out;
}
