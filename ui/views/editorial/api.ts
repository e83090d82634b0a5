// Editorial operations over the one ApiClient: documents, segments and their claims, merge,
// exports, captions, and the segment editor's video, waveform and review.
import { api } from '../../client/api-client';
import { queryValue, rawQuery } from '../../client/query';
import { isRecord, readArray, readNumber, readStringMap, readStrings } from '../../client/records';
import { normalizeDocument, type EditorialDocument } from './types';
import type { TranscriptSegment } from '../../client/transcript';

export { listDocumentSegments, listDocuments } from './documents-api';

export async function getDocument(documentId: string): Promise<EditorialDocument> {
  const path = `/api/editorial/documents/${documentId}`;
  const doc = normalizeDocument(await api.request(path));
  if (doc === undefined) throw new Error(`Unexpected response from ${path}`);
  return doc;
}

export async function claimSegment(segmentId: string, editorName: string): Promise<void> {
  await api.request(`/api/editorial/segments/${segmentId}/claim${queryValue('editor_name', editorName)}`, {
    method: 'POST',
  });
}

export async function releaseSegment(segmentId: string, editorName: string): Promise<void> {
  await api.request(`/api/editorial/segments/${segmentId}/release${queryValue('editor_name', editorName)}`, {
    method: 'POST',
  });
}

/** Export format → file name, in the order the server gives them. */
export type ExportFiles = Record<string, string>;

/** Merges a fully reviewed document; yields the export files the server wrote. */
export async function mergeDocument(documentId: string): Promise<ExportFiles> {
  const answer = await api.request(`/api/editorial/documents/${documentId}/merge`, { method: 'POST' });
  const files = readStringMap(isRecord(answer) ? answer.export_files : undefined);
  for (const [format, name] of Object.entries(files)) if (name === '') delete files[format];
  return files;
}

/** Options of a caption run, as the server reads them; the answer is passed on unchanged. */
export async function generateCaptions(documentId: string, options?: Record<string, unknown>): Promise<unknown> {
  return api.request(`/api/editorial/documents/${documentId}/captions/generate`, {
    method: 'POST',
    body: options === undefined ? undefined : JSON.stringify(options),
  });
}

export async function previewCaptions(documentId: string, maxCues?: number): Promise<unknown> {
  const count = maxCues === undefined || maxCues === 0 ? undefined : String(maxCues);
  return api.request(`/api/editorial/documents/${documentId}/captions/preview${rawQuery('max_cues', count)}`);
}

export function documentDownloadUrl(documentId: string, filename: string): string {
  return api.absoluteUrl(`/api/editorial/documents/${documentId}/download/${filename}`);
}

export function captionDownloadUrl(documentId: string, format: string): string {
  return api.absoluteUrl(`/api/editorial/documents/${documentId}/captions/${format}`);
}

export function segmentVideoUrl(segmentId: string): string {
  return api.absoluteUrl(`/api/editorial/segments/${segmentId}/video`);
}

/** One slice of the audio: its lowest and highest sample, each within -1..1. */
export type Peak = [min: number, max: number];

function clampSample(v: unknown): number {
  return Math.min(1, Math.max(-1, readNumber(v)));
}

function normalizePeak(raw: unknown): Peak | undefined {
  if (!Array.isArray(raw) || raw.length < 2) return undefined;
  const a = clampSample(raw[0]);
  const b = clampSample(raw[1]);
  return a <= b ? [a, b] : [b, a];
}

export async function getWaveform(segmentId: string): Promise<Peak[]> {
  const answer = await api.request(`/api/editor/waveform/${segmentId}`);
  return readArray(isRecord(answer) ? answer.peaks : undefined, normalizePeak);
}

export async function regenerateWaveform(segmentId: string): Promise<unknown> {
  return api.request(`/api/editor/waveform/${segmentId}`, { method: 'POST' });
}

export async function startReview(segmentId: string, editorName: string): Promise<void> {
  await api.request(`/api/editorial/segments/${segmentId}/start-review${queryValue('editor_name', editorName)}`, {
    method: 'POST',
  });
}

/** The rows in order, as the server stores them (without anything the page keeps for itself). */
export async function saveEdit(segmentId: string, editorName: string, segments: TranscriptSegment[]): Promise<void> {
  await api.request(`/api/editorial/segments/${segmentId}/save-edit`, {
    method: 'POST',
    body: JSON.stringify({ editor_name: editorName, segments }),
  });
}

export async function submitReview(
  segmentId: string,
  editorName: string,
  segments: TranscriptSegment[],
): Promise<void> {
  await api.request(`/api/editorial/segments/${segmentId}/submit-review`, {
    method: 'POST',
    body: JSON.stringify({ editor_name: editorName, segments }),
  });
}

export interface SpeakerRenamed {
  /** The segments whose rows now show the name (this one among them when it showed the voice). */
  segments: string[];
  rows: number;
  /** Whether the server learnt the voice under the name for later meetings. */
  enrolled: boolean;
}

/**
 * Names the voice the rows show as `speaker` in every segment of the document not reviewed yet,
 * and in its later segments; with `enroll`, the server also learns the voice under the name.
 */
export async function renameSpeaker(
  segmentId: string,
  editorName: string,
  speaker: string,
  name: string,
  enroll: boolean,
): Promise<SpeakerRenamed> {
  const answer = await api.request(`/api/editorial/segments/${segmentId}/rename-speaker`, {
    method: 'POST',
    body: JSON.stringify({ editor_name: editorName, speaker, name, enroll }),
  });
  const record = isRecord(answer) ? answer : {};
  return {
    segments: readStrings(record.segments),
    rows: readNumber(record.rows),
    enrolled: isRecord(record.profile),
  };
}
