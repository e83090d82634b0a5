// Index points and annotations: the two kinds of mark an editor puts on a document. Server answers
// are outside input: the readers below run where the records enter; other members pass through.
import { isRecord, readBoolean, readId, readNumber, readString } from '../../../client/records';

export const INDEX_POINT_CATEGORIES = [
  'topic',
  'speaker',
  'bill',
  'motion',
  'vote',
  'annotation',
  'agenda',
  'custom',
] as const;

export type IndexPointCategory = (typeof INDEX_POINT_CATEGORIES)[number];

export interface IndexPoint {
  id: string;
  document_id: string;
  /** One of the categories; any other text is kept as sent. */
  category: IndexPointCategory | (string & {});
  label: string;
  /** Seconds into the segment's video. */
  video_timestamp: number;
  /** Empty when the server knows no maker. */
  created_by: string;
  [member: string]: unknown;
}

export type NewIndexPoint = Pick<IndexPoint, 'document_id' | 'category' | 'label' | 'video_timestamp' | 'created_by'>;

/** The types offered, in order, each with the colour a new annotation of the type is given. */
export const ANNOTATION_TYPES = [
  { type: 'bookmark', color: '#3b82f6' },
  { type: 'flag', color: '#ef4444' },
  { type: 'note', color: '#22c55e' },
  { type: 'correction', color: '#f59e0b' },
  { type: 'question', color: '#a855f7' },
] as const;

export type AnnotationType = (typeof ANNOTATION_TYPES)[number]['type'];

/** The colour a new annotation of the type gets: the bookmark blue for a type not in the table. */
export function annotationTypeColor(type: string): string {
  return (ANNOTATION_TYPES.find((t) => t.type === type) ?? ANNOTATION_TYPES[0]).color;
}

export interface Annotation {
  id: string;
  document_id: string;
  editor_name: string;
  /** One of the annotation types; any other text is kept as sent. */
  annotation_type: AnnotationType | (string & {});
  label: string;
  video_timestamp: number;
  /** Stored with the annotation when it was made; its marks are drawn in it. */
  color: string;
  resolved: boolean;
  [member: string]: unknown;
}

export type NewAnnotation = Pick<
  Annotation,
  'document_id' | 'editor_name' | 'annotation_type' | 'label' | 'video_timestamp' | 'color'
>;

/** A point without a usable id could not be deleted, so it is dropped (undefined). */
export function normalizeIndexPoint(raw: unknown): IndexPoint | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  return {
    ...raw,
    id,
    document_id: readId(raw.document_id) ?? '',
    category: readString(raw.category),
    label: readString(raw.label),
    video_timestamp: readNumber(raw.video_timestamp),
    created_by: readString(raw.created_by),
  };
}

export function normalizeAnnotation(raw: unknown): Annotation | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const type = readString(raw.annotation_type);
  return {
    ...raw,
    id,
    document_id: readId(raw.document_id) ?? '',
    editor_name: readString(raw.editor_name),
    annotation_type: type,
    label: readString(raw.label),
    video_timestamp: readNumber(raw.video_timestamp),
    color: readString(raw.color, annotationTypeColor(type)),
    resolved: readBoolean(raw.resolved),
  };
}
