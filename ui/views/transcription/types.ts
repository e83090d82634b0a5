// Records of the transcription domain: results, their utterances, stored voice profiles.
import { identifier, isRecord } from '../../client/types';

export interface TranscriptSegment {
  start: number;
  end: number;
  speaker: string;
  text: string;
  /** Further members are kept: the segment editor sends them back unchanged. */
  [member: string]: unknown;
}

export interface JobResult {
  duration: number;
  segments: TranscriptSegment[];
  speakers: string[];
  /** Speaker label → name of the stored profile the server matched it to. */
  speaker_matches: Record<string, string>;
  /** Output format → file name, in the order of the download buttons. */
  output_files: Record<string, string>;
  /** Only in the placeholder cached after a failed load. */
  _error?: string;
  [member: string]: unknown;
}

export interface SpeakerProfile {
  id: string;
  name: string;
  sample_count: number;
  sub_centroid_count?: number;
  threshold_override?: number | null;
  updated_at: string;
  [member: string]: unknown;
}

/** A member that should be a number, as a finite number; anything else reads as 0. */
export function numberOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** A member that should be text, as text; anything else reads as empty. */
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function textMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isRecord(value)) return out;
  for (const [key, item] of Object.entries(value)) if (typeof item === 'string') out[key] = item;
  return out;
}

export function normalizeSegment(raw: unknown): TranscriptSegment | undefined {
  if (!isRecord(raw)) return undefined;
  return { ...raw, start: numberOf(raw.start), end: numberOf(raw.end), speaker: textOf(raw.speaker), text: textOf(raw.text) };
}

/** A result record made safe to show; undefined when the answer is no record at all. */
export function normalizeJobResult(raw: unknown): JobResult | undefined {
  if (!isRecord(raw)) return undefined;
  const segments: TranscriptSegment[] = [];
  if (Array.isArray(raw.segments)) {
    for (const item of raw.segments) {
      const segment = normalizeSegment(item);
      if (segment) segments.push(segment);
    }
  }
  const result: JobResult = {
    ...raw,
    duration: numberOf(raw.duration),
    segments,
    speakers: Array.isArray(raw.speakers) ? raw.speakers.filter((s): s is string => typeof s === 'string') : [],
    speaker_matches: textMap(raw.speaker_matches),
    output_files: textMap(raw.output_files),
  };
  if (typeof raw._error === 'string') result._error = raw._error; else delete result._error;
  return result;
}

/** The placeholder cached when a result could not be loaded. */
export function failedResult(message: string): JobResult {
  return {
    duration: 0,
    segments: [],
    speakers: [],
    speaker_matches: {},
    output_files: {},
    _error: message !== '' ? message : 'Failed to load result',
  };
}

export function normalizeProfile(raw: unknown): SpeakerProfile | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const profile: SpeakerProfile = {
    ...raw,
    id,
    name: textOf(raw.name),
    sample_count: numberOf(raw.sample_count),
    updated_at: textOf(raw.updated_at),
  };
  if (typeof raw.sub_centroid_count === 'number' && Number.isFinite(raw.sub_centroid_count)) {
    profile.sub_centroid_count = raw.sub_centroid_count;
  } else {
    delete profile.sub_centroid_count;
  }
  if (typeof raw.threshold_override === 'number' && Number.isFinite(raw.threshold_override)) {
    profile.threshold_override = raw.threshold_override;
  } else if (raw.threshold_override === null) {
    profile.threshold_override = null;
  } else {
    delete profile.threshold_override;
  }
  return profile;
}
