// Desktop notices of jobs that end, and the job list kept current for them outside the
// Transcribe view (which watches the list itself).
import { useEffect, useRef } from 'preact/hooks';
import type { Job } from '../client/types';
import { noticeWhileAway, type DesktopNotice } from '../components/desktop-notice';
import { appStore, useAppStore } from '../store/app-store';
import { keyOf, resultsPath } from '../store/servers';
import { BUSY_REFRESH_MS } from '../views/transcription/use-job-watch';

const running = (job: Job) => job.status === 'queued' || job.status === 'processing';
const ended = (job: Job) => job.status === 'complete' || job.status === 'failed';

export function jobNotice(job: Job): DesktopNotice {
  const name = job.original_filename || job.id;
  // One notice per job, whichever server it is on.
  const tag = `job:${resultsPath(job)}`;
  if (job.status === 'complete') return { title: 'Transcription complete', body: name, path: resultsPath(job), tag };
  // A failed job has no transcript: its row in the queue says why.
  return { title: 'Transcription failed', body: job.error ? `${name}: ${job.error}` : name, path: '/', tag };
}

/**
 * Tells of every job seen queued or processing that is then seen complete or failed, and of a job
 * this page sent that is first seen ended (a short one may end before the list shows it running);
 * other jobs already ended when first seen (at connect) are no news. Each job is told once.
 * `open` goes to a notice's location.
 */
export function useJobNotices(location: string, open: (path: string) => void): void {
  const opener = useRef(open);
  opener.current = open;

  useEffect(() => {
    // By key: two servers' jobs may have the same id.
    const runningKeys = (jobs: readonly Job[]) => new Set(jobs.filter(running).map(keyOf));
    const endedKeys = (jobs: readonly Job[]) => jobs.filter(ended).map(keyOf);
    let seenRunning = runningKeys(appStore.getState().jobs);
    const seenEnded = new Set(endedKeys(appStore.getState().jobs));
    return appStore.subscribe((state, before) => {
      if (state.jobs === before.jobs) return;
      for (const job of state.jobs) {
        const key = keyOf(job);
        const news = !seenEnded.has(key) && (seenRunning.has(key) || state.sentHere(key));
        if (news && ended(job)) noticeWhileAway(jobNotice(job), (path) => opener.current(path));
      }
      seenRunning = runningKeys(state.jobs);
      for (const key of endedKeys(state.jobs)) seenEnded.add(key);
    });
  }, []);

  const anyRunning = useAppStore((s) => s.jobs.some(running));
  const onTranscribe = location === '/';
  useEffect(() => {
    if (!anyRunning || onTranscribe) return undefined;
    const timer = setInterval(() => void appStore.getState().refreshJobs(), BUSY_REFRESH_MS);
    return () => clearInterval(timer);
  }, [anyRunning, onTranscribe]);
}
