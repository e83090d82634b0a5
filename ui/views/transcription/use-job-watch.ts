// Keeps the job queue current while the Transcribe view is shown: the periodic refresh and, on
// each server, the one progress channel of its running job.
import { useEffect, useRef } from 'preact/hooks';
import { optionalNumber, optionalString } from '../../client/records';
import type { Job, JobProgress } from '../../client/types';
import { appStore } from '../../store/app-store';
import { jobKey } from '../../store/servers';
import { isBusy, runningJobs, type RunningJob } from './job-options';

export const BUSY_REFRESH_MS = 5_000;
export const IDLE_REFRESH_MS = 30_000;
export const AFTER_END_MS = 500;

/** Opens a job's progress channel; the returned function closes it. */
function follow({ serverId, jobId }: RunningJob, followUps: Set<ReturnType<typeof setTimeout>>): () => void {
  const client = appStore.getState().clientOf(serverId);
  if (client === undefined || !client.isConfigured()) return () => {};
  // A channel may send thousands of messages a second: the store takes what they add up to
  // at most once per frame.
  let pending: Partial<Job> | undefined;
  let frame: number | undefined;
  const apply = () => {
    frame = undefined;
    if (pending) appStore.getState().updateJob(jobId, pending, serverId);
    pending = undefined;
  };
  const onProgress = (message: JobProgress) => {
    const progress = optionalNumber(message.progress);
    const patch: Partial<Job> = { progress_message: optionalString(message.message) };
    if (progress !== undefined) patch.progress = progress;
    pending = { ...pending, ...patch };
    frame ??= requestAnimationFrame(apply);
    if (progress !== undefined && (progress >= 1 || progress < 0)) {
      const timer = setTimeout(() => {
        followUps.delete(timer);
        const store = appStore.getState();
        void store.refreshJobs();
        if (progress >= 1) void store.loadResult(jobId, serverId);
      }, AFTER_END_MS);
      followUps.add(timer);
    }
  };
  const unsubscribe = client.subscribeProgress(jobId, onProgress);
  return () => {
    unsubscribe();
    if (frame !== undefined) cancelAnimationFrame(frame);
    apply();
  };
}

export function useJobWatch(jobs: readonly Job[]): void {
  const busy = isBusy(jobs);
  const running = runningJobs(jobs);
  const runningKey = running.map((r) => jobKey(r.serverId, r.jobId)).join('\n');
  // The channels change only when the running jobs do, not on every progress message.
  const runningNow = useRef(running);
  runningNow.current = running;

  // No refresh on showing: the list is already in the store. The first tick comes one interval
  // after showing or after busy changed.
  useEffect(() => {
    const timer = setInterval(() => void appStore.getState().refreshJobs(), busy ? BUSY_REFRESH_MS : IDLE_REFRESH_MS);
    return () => clearInterval(timer);
  }, [busy]);

  // Follow-ups of a job's last message outlive its channel (the channel closes as soon as a
  // refresh shows the job finished), so they are only cancelled when the view is left.
  const followUps = useRef(new Set<ReturnType<typeof setTimeout>>());
  const channels = useRef(new Map<string, () => void>());
  useEffect(() => {
    const pending = followUps.current;
    const open = channels.current;
    return () => {
      for (const close of open.values()) close();
      open.clear();
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // A channel stays open while its job runs; one server's job finishing leaves the others' alone.
  useEffect(() => {
    const open = channels.current;
    const wanted = new Map(runningNow.current.map((r) => [jobKey(r.serverId, r.jobId), r]));
    for (const [key, close] of open) {
      if (wanted.has(key)) continue;
      close();
      open.delete(key);
    }
    for (const [key, job] of wanted) if (!open.has(key)) open.set(key, follow(job, followUps.current));
  }, [runningKey]);
}
