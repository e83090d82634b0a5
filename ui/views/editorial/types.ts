// Records of the editorial workflow. Server answers are outside input: the readers below run where
// the records enter, so views can trust the member types they read. Other members pass through.
import {
  isRecord,
  optionalString,
  readArray,
  readBoolean,
  readId,
  readNumber,
  readString,
  setOptional,
} from '../../client/records';
import { normalizeSegment, type TranscriptSegment } from '../../client/transcript';

export type DocumentStatus = 'ingesting' | 'review' | 'merging' | 'complete';

export interface EditorialDocument {
  id: string;
  name: string;
  /** One of the DocumentStatus values; any other text is kept as sent. */
  status: DocumentStatus | (string & {});
  total_segments: number;
  reviewed_segments: number;
  updated_at: string;
  completed_at?: string;
  [member: string]: unknown;
}

export type SegmentStatus = 'pending' | 'available' | 'claimed' | 'in_review' | 'reviewed';

export interface EditorialSegment {
  id: string;
  segment_index: number;
  original_filename: string;
  /** One of the SegmentStatus values; any other text is kept as sent. */
  status: SegmentStatus | (string & {});
  /** Empty when nobody holds the segment. */
  claimed_by: string;
  reviewed_by: string;
  has_video: boolean;
  transcript_segments: TranscriptSegment[];
  /** Why the server could not transcribe the segment's file (status "failed"); else empty. */
  error: string;
  [member: string]: unknown;
}

/** A document without a usable id cannot be opened, so it is dropped (undefined). */
export function normalizeDocument(raw: unknown): EditorialDocument | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const doc: EditorialDocument = {
    ...raw,
    id,
    name: readString(raw.name),
    status: readString(raw.status),
    total_segments: readNumber(raw.total_segments),
    reviewed_segments: readNumber(raw.reviewed_segments),
    updated_at: readString(raw.updated_at),
  };
  const completed = optionalString(raw.completed_at);
  setOptional(doc, 'completed_at', completed === '' ? undefined : completed);
  return doc;
}

export function normalizeEditorialSegment(raw: unknown): EditorialSegment | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  return {
    ...raw,
    id,
    segment_index: readNumber(raw.segment_index),
    original_filename: readString(raw.original_filename),
    status: readString(raw.status),
    claimed_by: readString(raw.claimed_by),
    reviewed_by: readString(raw.reviewed_by),
    has_video: readBoolean(raw.has_video),
    transcript_segments: readArray(raw.transcript_segments, normalizeSegment),
    error: readString(raw.error),
  };
}

/** Review progress in whole per cent, halves upward; 0 for a document without segments. */
export function reviewProgress(reviewed: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.round((reviewed * 100) / total);
}
