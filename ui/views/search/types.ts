// Search hits as the server sends them, normalised where they enter.
import { isRecord, optionalString, readId, readNumber, readString, setOptional } from '../../client/records';

export interface SearchHit {
  document_id: string;
  document_name: string;
  document_category?: string;
  segment_index: number;
  text: string;
  speaker: string;
  start: number;
  end: number;
  [member: string]: unknown;
}

export interface SearchParams {
  q: string;
  speaker?: string;
  document_id?: string;
  date_from?: string;
  date_to?: string;
  category?: string;
  limit?: number;
  offset?: number;
}

/** A hit that names no document cannot be opened, so it is dropped. */
export function normalizeHit(raw: unknown): SearchHit | undefined {
  if (!isRecord(raw)) return undefined;
  const documentId = readId(raw.document_id);
  if (documentId === undefined) return undefined;
  const hit: SearchHit = {
    ...raw,
    document_id: documentId,
    document_name: readString(raw.document_name),
    segment_index: readNumber(raw.segment_index),
    text: readString(raw.text),
    speaker: readString(raw.speaker),
    start: readNumber(raw.start),
    end: readNumber(raw.end),
  };
  setOptional(hit, 'document_category', optionalString(raw.document_category));
  return hit;
}
