// Records of the transcription domain: results and stored voice profiles.
import {
  isRecord,
  optionalNumber,
  optionalString,
  readArray,
  readId,
  readNumber,
  readString,
  readStringMap,
  readStrings,
  setOptional,
} from '../../client/records';
import { normalizeSegment, type TranscriptSegment } from '../../client/transcript';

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

/** A result record made safe to show; undefined when the answer is no record at all. */
export function normalizeJobResult(raw: unknown): JobResult | undefined {
  if (!isRecord(raw)) return undefined;
  const result: JobResult = {
    ...raw,
    duration: readNumber(raw.duration),
    segments: readArray(raw.segments, normalizeSegment),
    speakers: readStrings(raw.speakers),
    speaker_matches: readStringMap(raw.speaker_matches),
    output_files: readStringMap(raw.output_files),
  };
  setOptional(result, '_error', optionalString(raw._error));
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
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const profile: SpeakerProfile = {
    ...raw,
    id,
    name: readString(raw.name),
    sample_count: readNumber(raw.sample_count),
    updated_at: readString(raw.updated_at),
  };
  setOptional(profile, 'sub_centroid_count', optionalNumber(raw.sub_centroid_count));
  setOptional(
    profile,
    'threshold_override',
    raw.threshold_override === null ? null : optionalNumber(raw.threshold_override),
  );
  return profile;
}
