// Keeps the job queue current while the Transcribe view is shown: the periodic refresh and the one
// progress channel of the running job.
import { useEffect, useRef } from 'preact/hooks';
import { api } from '../../client/api-client';
import { optionalNumber, optionalString } from '../../client/records';
import type { Job, JobProgress } from '../../client/types';
import { appStore } from '../../store/app-store';
import { isBusy, runningJobId } from './job-options';

export const BUSY_REFRESH_MS = 5_000;
export const IDLE_REFRESH_MS = 30_000;
export const AFTER_END_MS = 500;

export function useJobWatch(jobs: readonly Job[]): void {
  const busy = isBusy(jobs);
  const running = runningJobId(jobs);

  // No refresh on showing: the list is already in the store. The first tick comes one interval
  // after showing or after busy changed.
  useEffect(() => {
    const timer = setInterval(() => void appStore.getState().refreshJobs(), busy ? BUSY_REFRESH_MS : IDLE_REFRESH_MS);
    return () => clearInterval(timer);
  }, [busy]);

  // Follow-ups of a job's last message outlive its channel (the channel closes as soon as a
  // refresh shows the job finished), so they are only cancelled when the view is left.
  const followUps = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = followUps.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  useEffect(() => {
    if (running === undefined || !api.isConfigured()) return;
    const jobId = running;
    // A channel may send thousands of messages a second: the store takes what they add up to
    // at most once per frame.
    let pending: Partial<Job> | undefined;
    let frame: number | undefined;
    const apply = () => {
      frame = undefined;
      if (pending) appStore.getState().updateJob(jobId, pending);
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
          followUps.current.delete(timer);
          const store = appStore.getState();
          void store.refreshJobs();
          if (progress >= 1) void store.loadResult(jobId);
        }, AFTER_END_MS);
        followUps.current.add(timer);
      }
    };
    const unsubscribe = api.subscribeProgress(jobId, onProgress);
    return () => {
      unsubscribe();
      if (frame !== undefined) cancelAnimationFrame(frame);
      apply();
    };
  }, [running]);
}
