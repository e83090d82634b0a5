// One timed utterance of a transcript, as job results, editorial segments and the archive send it.
import { isRecord, readNumber, readString } from './records';

export interface TranscriptSegment {
  start: number;
  end: number;
  speaker: string;
  text: string;
  /** Further members are kept: the segment editor sends them back unchanged. */
  [member: string]: unknown;
}

export function normalizeSegment(raw: unknown): TranscriptSegment | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    ...raw,
    start: readNumber(raw.start),
    end: readNumber(raw.end),
    speaker: readString(raw.speaker),
    text: readString(raw.text),
  };
}
