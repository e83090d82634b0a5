// Index point and annotation operations over the one ApiClient.
import { api } from '../../../client/api-client';
import { formQuery } from '../../../client/query';
import { readList } from '../../../client/records';
import {
  normalizeAnnotation,
  normalizeIndexPoint,
  type Annotation,
  type IndexPoint,
  type NewAnnotation,
  type NewIndexPoint,
} from './types';

/** Every point of a document, or those of one category, in the server's order. */
export async function listIndexPoints(documentId: string, category?: string): Promise<IndexPoint[]> {
  const path = `/api/index-points${formQuery([
    ['document_id', documentId, true],
    ['category', category],
  ])}`;
  return readList(await api.request(path), path, normalizeIndexPoint);
}

export async function createIndexPoint(point: NewIndexPoint): Promise<void> {
  const { document_id, category, label, video_timestamp, created_by } = point;
  await api.request('/api/index-points', {
    method: 'POST',
    body: JSON.stringify({ document_id, category, label, video_timestamp, created_by }),
  });
}

/** Sends the members to change as given; the answer is passed on unchanged. */
export async function updateIndexPoint(id: string, changes: Partial<NewIndexPoint>): Promise<unknown> {
  return api.request(`/api/index-points/${id}`, { method: 'PUT', body: JSON.stringify(changes) });
}

export async function deleteIndexPoint(id: string): Promise<void> {
  await api.request(`/api/index-points/${id}`, { method: 'DELETE' });
}

/** Points made from a meeting's timed agenda items; both identifiers travel unencoded. */
export async function bulkCreateIndexPoints(documentId: string, meetingId: string): Promise<unknown> {
  return api.request(`/api/index-points/bulk?document_id=${documentId}&meeting_id=${meetingId}`, { method: 'POST' });
}

/** Every annotation of a document, or those of one type and/or resolution, in the server's order. */
export async function listAnnotations(
  documentId: string,
  annotationType?: string,
  resolved?: boolean,
): Promise<Annotation[]> {
  const query = formQuery([
    ['document_id', documentId, true],
    ['annotation_type', annotationType],
    ['resolved', resolved, resolved !== undefined],
  ]);
  const path = `/api/annotations${query}`;
  return readList(await api.request(path), path, normalizeAnnotation);
}

export async function createAnnotation(annotation: NewAnnotation): Promise<void> {
  const { document_id, editor_name, annotation_type, label, video_timestamp, color } = annotation;
  await api.request('/api/annotations', {
    method: 'POST',
    body: JSON.stringify({ document_id, editor_name, annotation_type, label, video_timestamp, color }),
  });
}

export async function resolveAnnotation(id: string): Promise<void> {
  await api.request(`/api/annotations/${id}/resolve`, { method: 'POST' });
}

export async function deleteAnnotation(id: string): Promise<void> {
  await api.request(`/api/annotations/${id}`, { method: 'DELETE' });
}
