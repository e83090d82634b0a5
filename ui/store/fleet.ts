// The store's side of several servers: their health and load, gathered while the app runs; the one
// job queue of all of them; and uploads sent to the least-loaded server, with failover. Each
// server is reached through an ApiClient of its own (the connected one through the page's `api`).
import { api, ApiClient, ApiError, type UploadProgress } from '../client/api-client';
import { isRecord, optionalNumber } from '../client/records';
import type { Job, JobOptions } from '../client/types';
import type { AppState } from './app-store';
import {
  CONNECTED,
  jobKey,
  keyOf,
  mergeQueues,
  rankServers,
  serversInUse,
  type BackendServerStatus,
  type Candidate,
  type ServerInUse,
} from './servers';

const DOUBLED = 'Same address as another server in use';

/** A server that has not answered within this is passed over. */
export const PROBE_TIMEOUT_MS = 3_000;
/** Figures older than this are asked for again before a job is placed. */
export const STALE_AFTER_MS = 5_000;

export interface RoutedUpload {
  job: Job;
  server: ServerInUse;
  /** The servers tried first, and why each did not take the job. */
  passedOver: { server: ServerInUse; reason: string }[];
}

export interface FleetActions {
  /** The client of a job's server; none for a server no longer listed. */
  clientOf(serverId: string): ApiClient | undefined;
  /** Asks every server in use for its health and load, unless its figures are younger than `maxAgeMs`. */
  checkServers(maxAgeMs?: number): Promise<void>;
  refreshJobs(): Promise<void>;
  routeUpload(file: File, options: JobOptions, onProgress?: UploadProgress): Promise<RoutedUpload>;
  /** Starts the queue afresh: the connected server's jobs as connect listed them, or none. */
  resetQueue(jobs: Job[]): void;
  /** Whether this page sent the job of that key (`keyOf`) since the queue last started afresh. */
  sentHere(key: string): boolean;
}

type SetState = (change: Partial<AppState>) => void;
type GetState = () => AppState;

/** One client per address for the life of the page, so each keeps its job list's ETag. */
const clients = new Map<string, ApiClient>();

function clientForUrl(url: string): ApiClient {
  let client = clients.get(url);
  if (client === undefined) {
    client = new ApiClient();
    client.configure(url);
    clients.set(url, client);
  }
  return client;
}

/** The servers in use; the connected one always, even before an address is stored. */
function fleetOf(state: AppState): ServerInUse[] {
  const inUse = serversInUse(state.serverUrl, state.servers);
  if (inUse[0]?.id !== CONNECTED) inUse.unshift({ id: CONNECTED, name: '', url: api.baseUrl, priority: 0 });
  return inUse;
}

/** An answer that is not a transcription server's. */
class NotAServer extends Error {}

function probeFailure(error: unknown): string {
  if (error instanceof ApiError) return error.message;
  if (error instanceof NotAServer || (error instanceof Error && error.message.startsWith('Invalid JSON response'))) {
    return 'Not a transcription server';
  }
  if (isRecord(error) && error.name === 'AbortError') return `No answer within ${PROBE_TIMEOUT_MS / 1000} seconds`;
  return 'Not reachable';
}

function countJobs(jobs: readonly Job[]): { queued: number; processing: number } {
  let queued = 0;
  let processing = 0;
  for (const job of jobs) {
    if (job.status === 'queued') queued += 1;
    else if (job.status === 'processing') processing += 1;
  }
  return { queued, processing };
}

/**
 * Whether a server is up and how busy it is: the health answer's `queue` where the server gives
 * one, else a count of its job list; and, for an additional server, which models it has.
 */
async function probe(server: ServerInUse, client: ApiClient): Promise<BackendServerStatus> {
  const checkedAt = Date.now();
  const limit = { timeoutMs: PROBE_TIMEOUT_MS };
  const models =
    server.id === CONNECTED
      ? Promise.resolve(undefined)
      : client.listModels(limit).then(
          (list) => list.filter((m) => m.downloaded).map((m) => m.name),
          () => undefined,
        );
  try {
    const health = await client.health(limit);
    if (health === null) throw new NotAServer();
    const queue = isRecord(health.queue) ? health.queue : {};
    const queued = optionalNumber(queue.queued);
    const processing = optionalNumber(queue.processing);
    const load =
      queued !== undefined && processing !== undefined
        ? { queued, processing }
        : countJobs(await client.listJobs(limit));
    const status: BackendServerStatus = {
      id: server.id,
      healthy: true,
      queuedJobs: load.queued,
      processingJobs: load.processing,
      checkedAt,
    };
    const names = await models;
    if (names !== undefined) status.models = names;
    return status;
  } catch (error) {
    return { id: server.id, healthy: false, queuedJobs: 0, processingJobs: 0, error: probeFailure(error), checkedAt };
  }
}

/** A refused upload that another server may well take; one refused for the file itself is not. */
function isServerFailure(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.status >= 500 || error.status === 408 || error.status === 429;
}

function uploadFailure(error: unknown): string {
  if (error instanceof ApiError) return error.message;
  return 'Not reachable';
}

interface Slice {
  /** The list as the server's client gave it (the same list while nothing changed). */
  source: Job[];
  /** As the queue shows it: marked with its server and, when it stopped answering, as unreachable. */
  jobs: Job[];
  unreachable: boolean;
  /** The refresh it came from; an older refresh's late answer is dropped. */
  round: number;
}

function sameItems(a: readonly Job[], b: readonly Job[]): boolean {
  return a.length === b.length && a.every((job, i) => job === b[i]);
}

export function createFleet(set: SetState, get: GetState): FleetActions {
  const slices = new Map<string, Slice>();
  /** Uploads each server took, by when: figures asked for before an upload do not count it yet. */
  const sent = new Map<string, number[]>();
  /** The order in which this page sent jobs, by job key: it tells apart jobs of one second. */
  const sentOrder = new Map<string, number>();
  const checking = new Map<string, Promise<void>>();
  let round = 0;
  let generation = 0;

  const clientOf = (serverId: string): ApiClient | undefined => {
    if (serverId === CONNECTED) return api;
    const server = get().servers.find((s) => s.id === serverId);
    return server === undefined ? undefined : clientForUrl(server.url);
  };

  const stillInUse = (server: ServerInUse) => fleetOf(get()).some((s) => s.id === server.id && s.url === server.url);

  const statusOf = (serverId: string): BackendServerStatus | undefined => {
    const state = get();
    if (serverId === CONNECTED) return state.connectedStatus ?? undefined;
    return state.serverStatuses.find((s) => s.id === serverId);
  };

  const putStatus = (server: ServerInUse, status: BackendServerStatus) => {
    if (!stillInUse(server)) return;
    if (server.id === CONNECTED) {
      set({ connectedStatus: status });
      return;
    }
    const rest = get().serverStatuses.filter((s) => s.id !== server.id);
    set({ serverStatuses: [...rest, status] });
  };

  const check = (server: ServerInUse): Promise<void> => {
    const running = checking.get(server.id);
    if (running !== undefined) return running;
    const done = probe(server, clientOf(server.id) ?? clientForUrl(server.url))
      .then((status) => putStatus(server, status))
      .finally(() => checking.delete(server.id));
    checking.set(server.id, done);
    return done;
  };

  const checkServers = async (maxAgeMs = 0) => {
    const state = get();
    const inUse = fleetOf(state);
    // Statuses of entries switched off or removed go; an enabled entry whose address another
    // server already has is said to be so, not left grey.
    const ids = new Set(inUse.map((s) => s.id));
    const doubled = state.servers
      .filter((s) => s.enabled && !ids.has(s.id))
      .map<BackendServerStatus>((s) => ({
        id: s.id,
        healthy: false,
        queuedJobs: 0,
        processingJobs: 0,
        error: DOUBLED,
      }));
    const kept = state.serverStatuses.filter((s) => ids.has(s.id));
    const said = state.serverStatuses.filter((s) => s.error === DOUBLED && doubled.some((d) => d.id === s.id));
    if (kept.length + said.length !== state.serverStatuses.length || said.length !== doubled.length) {
      set({ serverStatuses: [...kept, ...doubled] });
    }
    // One server alone needs no figures: there is nothing to choose.
    if (inUse.length < 2) return;
    const now = Date.now();
    const stale = inUse.filter((server) => {
      const checkedAt = statusOf(server.id)?.checkedAt;
      return checkedAt === undefined || now - checkedAt >= maxAgeMs;
    });
    await Promise.all(stale.map(check));
  };

  const sentSince = (serverId: string, since: number) => (sent.get(serverId) ?? []).filter((t) => t > since).length;

  const candidate = (server: ServerInUse): ServerInUse & Candidate => {
    const status = statusOf(server.id);
    const models =
      server.id === CONNECTED
        ? get()
            .models.filter((m) => m.downloaded)
            .map((m) => m.name)
        : status?.models;
    const load =
      status === undefined
        ? 0
        : status.queuedJobs + status.processingJobs + sentSince(server.id, status.checkedAt ?? -Infinity);
    return { ...server, healthy: status?.healthy === true, load, models };
  };

  const tookOne = (server: ServerInUse, job: Job) => {
    sentOrder.set(jobKey(server.id, job.id), sentOrder.size);
    const now = Date.now();
    const since = statusOf(server.id)?.checkedAt ?? now;
    sent.set(server.id, [...(sent.get(server.id) ?? []).filter((t) => t > since), now]);
    const routed = get().routedJobs;
    set({ routedJobs: { ...routed, [server.id]: (routed[server.id] ?? 0) + 1 } });
  };

  const markDown = (server: ServerInUse, reason: string) => {
    putStatus(server, {
      id: server.id,
      healthy: false,
      queuedJobs: 0,
      processingJobs: 0,
      error: reason,
      checkedAt: Date.now(),
    });
  };

  const routeUpload = async (file: File, options: JobOptions, onProgress?: UploadProgress): Promise<RoutedUpload> => {
    const inUse = fleetOf(get());
    if (inUse.length > 1) await checkServers(STALE_AFTER_MS);
    let order: ServerInUse[] = rankServers(inUse.map(candidate), options.model ?? '');
    // No server seems able to take it: the connected one is asked, and says what it lacks.
    if (order.length === 0) order = [inUse[0]];
    const passedOver: RoutedUpload['passedOver'] = [];
    let lastError: unknown;
    for (const server of order) {
      const client = clientOf(server.id) ?? clientForUrl(server.url);
      try {
        const job = await client.submitJob(file, options, onProgress);
        tookOne(server, job);
        return { job: server.id === CONNECTED ? job : { ...job, _server: server.id }, server, passedOver };
      } catch (error) {
        if (!isServerFailure(error)) throw error;
        lastError = error;
        const reason = uploadFailure(error);
        if (inUse.length > 1) markDown(server, reason);
        passedOver.push({ server, reason });
      }
    }
    if (passedOver.length === 1) throw lastError;
    throw new Error(passedOver.map((p) => `${p.server.name}: ${p.reason}`).join('; '));
  };

  const publish = () => {
    const state = get();
    const inUse = fleetOf(state);
    for (const id of slices.keys()) if (!inUse.some((s) => s.id === id)) slices.delete(id);
    if (inUse.length === 1) {
      const own = slices.get(CONNECTED);
      if (own !== undefined && own.jobs !== state.jobs) set({ jobs: own.jobs });
      return;
    }
    const merged = mergeQueues(
      inUse.map((s) => slices.get(s.id)?.jobs ?? []),
      (job) => sentOrder.get(keyOf(job)),
    );
    if (!sameItems(merged, state.jobs)) set({ jobs: merged });
  };

  const refreshJobs = async () => {
    const mine = ++round;
    const born = generation;
    const inUse = fleetOf(get());
    const several = inUse.length > 1;
    if (!slices.has(CONNECTED)) {
      const own = get().jobs.filter((job) => job._server === undefined);
      slices.set(CONNECTED, { source: own, jobs: own, unreachable: false, round: 0 });
    }
    await Promise.all(
      inUse.map(async (server) => {
        const client = clientOf(server.id) ?? clientForUrl(server.url);
        let list: Job[] | undefined;
        let failure: unknown;
        try {
          list = await client.listJobs();
        } catch (error) {
          failure = error;
        }
        if (born !== generation || !stillInUse(server)) return;
        const slice = slices.get(server.id);
        if (slice !== undefined && slice.round > mine) return;
        if (list !== undefined) {
          if (slice !== undefined && slice.source === list && !slice.unreachable) {
            slice.round = mine;
          } else {
            const jobs = server.id === CONNECTED ? list : list.map((job) => ({ ...job, _server: server.id }));
            slices.set(server.id, { source: list, jobs, unreachable: false, round: mine });
          }
        } else {
          console.warn('Failed to refresh jobs:', failure);
          // One server alone keeps its list as it was; among several, the rows of the one that
          // stopped answering say so until it answers again.
          if (!several || slice === undefined || slice.unreachable) return;
          const jobs = slice.jobs.map((job) => ({ ...job, _unreachable: true }));
          slices.set(server.id, { ...slice, jobs, unreachable: true, round: mine });
        }
        publish();
      }),
    );
  };

  const resetQueue = (jobs: Job[]) => {
    generation += 1;
    slices.clear();
    sent.clear();
    sentOrder.clear();
    slices.set(CONNECTED, { source: jobs, jobs, unreachable: false, round: ++round });
  };

  const sentHere = (key: string) => sentOrder.has(key);

  return { clientOf, checkServers, refreshJobs, routeUpload, resetQueue, sentHere };
}
