// Shared fixtures of the view tests: a router at a given location, records, a fake progress channel.
import { act, render } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { vi } from 'vitest';
import { Route, Router, Switch } from 'wouter-preact';
import { memoryLocation } from 'wouter-preact/memory-location';
import { api } from '../../client/api-client';
import type { Job, JobProgress } from '../../client/types';
import type { JobResult, SpeakerProfile, TranscriptSegment } from './types';

export function renderAt(path: string, routes: ComponentChildren) {
  const memory = memoryLocation({ path, record: true });
  const view = render(
    <Router hook={memory.hook}>
      <Switch>{routes}</Switch>
    </Router>,
  );
  return { ...view, memory };
}

export { Route };

/** Lets the pending promise chains of a step, and the redraws they cause, run to their end. */
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

export function job(id: string, fields: Partial<Job> = {}): Job {
  return {
    id,
    status: 'queued',
    original_filename: `${id}.wav`,
    file_size: 2048,
    model: 'base',
    created_at: new Date().toISOString(),
    updated_at: new Date().toISOString(),
    progress: 0,
    ...fields,
  };
}

export function segment(start: number, speaker: string, text: string): TranscriptSegment {
  return { start, end: start + 1, speaker, text };
}

export function result(fields: Partial<JobResult> = {}): JobResult {
  return { duration: 0, segments: [], speakers: [], speaker_matches: {}, output_files: {}, ...fields };
}

export function profile(id: string, fields: Partial<SpeakerProfile> = {}): SpeakerProfile {
  return { id, name: id, sample_count: 1, updated_at: new Date().toISOString(), ...fields };
}

/** A File whose size is faked, so a "6 GB" recording costs nothing. */
export function fakeFile(name: string, size: number): File {
  const file = new File(['x'], name, { type: 'audio/wav' });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

export interface FakeChannel {
  jobId: string;
  send: (message: JobProgress) => void;
  closed: boolean;
}

/** Replaces the progress channel; every subscription is recorded with its open/closed state. */
export function fakeChannels(): FakeChannel[] {
  const channels: FakeChannel[] = [];
  vi.spyOn(api, 'subscribeProgress').mockImplementation((jobId, onProgress) => {
    const channel: FakeChannel = { jobId, closed: false, send: (m) => !channel.closed && onProgress(m) };
    channels.push(channel);
    return () => {
      channel.closed = true;
    };
  });
  return channels;
}

/** The web view's confirmation dialog, answered by the test. */
export function stubConfirm(answer: boolean) {
  const confirm = vi.fn((_text?: string) => answer);
  Object.defineProperty(window, 'confirm', { value: confirm, configurable: true, writable: true });
  return confirm;
}
