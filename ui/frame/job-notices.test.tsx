import { act, cleanup } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Job } from '../client/types';
import { appStore, initialFields } from '../store/app-store';
import { stubDesktop } from '../test-support/desktop';
import { renderAt } from '../test-support/render';
import { BUSY_REFRESH_MS } from '../views/transcription/use-job-watch';
import { useJobNotices } from './job-notices';
import { useLocation } from 'wouter-preact';

const job = (id: string, status: string, extra: Partial<Job> = {}): Job => ({
  id,
  status,
  original_filename: `${id}.wav`,
  file_size: 1,
  model: 'base',
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  progress: 0,
  ...extra,
});

function Watcher() {
  const [location, navigate] = useLocation();
  useJobNotices(location, navigate);
  return <p>{location}</p>;
}

const show = (path: string) => renderAt(path, <Watcher />);

beforeEach(() => appStore.setState(initialFields()));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('notices of jobs that end', () => {
  it('tells of each job seen running that is then seen complete or failed, and of no other', () => {
    const desktop = stubDesktop();
    appStore.setState({
      jobs: [job('j1', 'queued'), job('j2', 'processing'), job('j3', 'complete'), job('j4', 'processing')],
    });
    show('/meetings');
    act(() => {
      appStore.setState({
        jobs: [
          job('j1', 'complete'),
          job('j2', 'failed', { error: 'No speech found' }),
          job('j3', 'complete'),
          job('j4', 'processing'),
          job('j5', 'complete'),
        ],
      });
    });
    expect(desktop.shown.map((n) => [n.title, n.body, n.tag])).toEqual([
      ['Transcription complete', 'j1.wav', 'job:/results/j1'],
      ['Transcription failed', 'j2.wav: No speech found', 'job:/results/j2'],
    ]);
    // The same list again, or a later one, tells of nothing twice.
    act(() => void appStore.setState({ jobs: [...appStore.getState().jobs] }));
    expect(desktop.shown).toHaveLength(2);
  });

  it('tells of a job sent from here that ends before the list shows it running, once', () => {
    const desktop = stubDesktop();
    const { sentHere } = appStore.getState();
    appStore.setState({ sentHere: (key) => key === 'sent' });
    try {
      show('/meetings');
      act(() => void appStore.setState({ jobs: [job('sent', 'complete'), job('other', 'complete')] }));
      expect(desktop.shown.map((n) => n.body)).toEqual(['sent.wav']);
      // Listed afresh (a reconnect empties the queue first), it is no news again.
      act(() => void appStore.setState({ jobs: [] }));
      act(() => void appStore.setState({ jobs: [job('sent', 'complete')] }));
      expect(desktop.shown).toHaveLength(1);
    } finally {
      appStore.setState({ sentHere });
    }
  });

  it.each([
    ['complete', '/results/j1', {}],
    ['complete', '/results/b/j1', { _server: 'b' }],
    ['failed', '/', {}],
  ])('clicked, a notice of a %s job opens %s', (status, path, extra) => {
    const desktop = stubDesktop();
    appStore.setState({ jobs: [job('j1', 'processing', extra)] });
    const { memory } = show('/meetings');
    act(() => void appStore.setState({ jobs: [job('j1', status, extra)] }));
    act(() => desktop.shown[0].click());
    expect(memory.history?.at(-1)).toBe(path);
  });

  it("keeps two servers' jobs of the same id apart", () => {
    const desktop = stubDesktop();
    appStore.setState({ jobs: [job('j1', 'processing', { _server: 'b' }), job('j1', 'complete')] });
    show('/meetings');
    act(() => void appStore.setState({ jobs: [job('j1', 'processing', { _server: 'b' }), job('j1', 'complete')] }));
    expect(desktop.shown).toEqual([]);
    act(() => void appStore.setState({ jobs: [job('j1', 'complete', { _server: 'b' }), job('j1', 'complete')] }));
    expect(desktop.shown.map((n) => n.tag)).toEqual(['job:/results/b/j1']);
  });

  it('tells nothing while the window has the focus', () => {
    const desktop = stubDesktop({ focused: true });
    appStore.setState({ jobs: [job('j1', 'processing')] });
    show('/');
    act(() => void appStore.setState({ jobs: [job('j1', 'complete')] }));
    expect(desktop.shown).toEqual([]);
  });
});

describe('the job list outside the Transcribe view', () => {
  it.each<[string, string, number]>([
    ['running, on another view', '/editorial', 2],
    ['running, on the Transcribe view (which refreshes it itself)', '/', 0],
    ['all ended, on another view', '/editorial', 0],
  ])('%s at %s: refreshed %d times in two intervals', (name, path, times) => {
    vi.useFakeTimers();
    const refresh = vi.fn(() => Promise.resolve());
    appStore.setState({
      refreshJobs: refresh,
      jobs: [job('j1', name.startsWith('running') ? 'processing' : 'complete')],
    });
    show(path);
    act(() => void vi.advanceTimersByTime(2 * BUSY_REFRESH_MS));
    expect(refresh).toHaveBeenCalledTimes(times);
  });
});
