// Settings operations: the server's watch-folder and speaker-label configuration over the one
// ApiClient, and the health and load of the additional servers, which are asked directly.
import { api, REQUEST_TIMEOUT_MS } from '../../client/api-client';
import { isRecord, optionalNumber, readArray, readString } from '../../client/records';

export type WatchConfig = Record<string, unknown>;

export async function getWatchConfig(): Promise<WatchConfig | undefined> {
  const answer = await api.request('/api/config/watch');
  return isRecord(answer) ? answer : undefined;
}

/** Yields the stored configuration, or undefined when the answer holds none. */
export async function updateWatchConfig(config: WatchConfig): Promise<WatchConfig | undefined> {
  const answer = await api.request('/api/config/watch', { method: 'PUT', body: JSON.stringify(config) });
  return isRecord(answer) ? answer : undefined;
}

export async function getSpeakerConfig(): Promise<unknown> {
  const answer = await api.request('/api/speakers/config');
  return isRecord(answer) ? answer.labels : undefined;
}

export async function updateSpeakerConfig(labels: unknown): Promise<void> {
  await api.request('/api/speakers/config', { method: 'PUT', body: JSON.stringify({ labels }) });
}

export interface BackendLoad {
  queued: number;
  processing: number;
}

async function getJson(url: string, signal: AbortSignal): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(url, { signal });
  } catch {
    throw new Error(signal.aborted ? 'No answer within 30 seconds' : 'Not reachable');
  }
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  try {
    return await response.json();
  } catch {
    throw new Error(signal.aborted ? 'No answer within 30 seconds' : 'Not a transcription server');
  }
}

function countJobs(jobs: unknown): BackendLoad {
  const statuses = readArray(jobs, (job) => (isRecord(job) ? readString(job.status) : undefined));
  return {
    queued: statuses.filter((s) => s === 'queued').length,
    processing: statuses.filter((s) => s === 'processing').length,
  };
}

/**
 * Asks an additional server whether it is up and how busy it is, under the common time-out. The
 * load comes from the health answer's `queue` when the server gives one, else from its job list.
 */
export async function probeBackend(baseUrl: string): Promise<BackendLoad> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const health = await getJson(`${baseUrl}/api/health`, controller.signal);
    const queue = isRecord(health) && isRecord(health.queue) ? health.queue : undefined;
    const queued = optionalNumber(queue?.queued);
    const processing = optionalNumber(queue?.processing);
    if (queued !== undefined && processing !== undefined) return { queued, processing };
    return countJobs(await getJson(`${baseUrl}/api/jobs`, controller.signal));
  } finally {
    clearTimeout(timer);
  }
}
