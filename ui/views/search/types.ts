// Search hits as the server sends them, normalised where they enter.
import { identifier, isRecord } from '../../client/types';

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

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
const finite = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);

/** A hit that names no document cannot be opened, so it is dropped. */
export function normalizeHit(raw: unknown): SearchHit | undefined {
  if (!isRecord(raw)) return undefined;
  const documentId = identifier(raw.document_id);
  if (documentId === undefined) return undefined;
  const hit: SearchHit = {
    ...raw,
    document_id: documentId,
    document_name: text(raw.document_name) ?? '',
    segment_index: finite(raw.segment_index) ?? 0,
    text: text(raw.text) ?? '',
    speaker: text(raw.speaker) ?? '',
    start: finite(raw.start) ?? 0,
    end: finite(raw.end) ?? 0,
  };
  const category = text(raw.document_category);
  if (category === undefined) delete hit.document_category;
  else hit.document_category = category;
  return hit;
}
