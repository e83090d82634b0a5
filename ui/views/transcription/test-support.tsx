// Records and a fake progress channel for the transcription view tests.
import { vi } from 'vitest';
import { api } from '../../client/api-client';
import type { Job, JobProgress } from '../../client/types';
import type { TranscriptSegment } from '../../client/transcript';
import type { JobResult, SpeakerProfile } from './types';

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
