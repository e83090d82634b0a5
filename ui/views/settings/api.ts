// Settings operations: the server's watch-folder and speaker-label configuration over the one
// ApiClient. The additional servers' health and load are the store's (store/fleet.ts).
import { api } from '../../client/api-client';
import { isRecord } from '../../client/records';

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
