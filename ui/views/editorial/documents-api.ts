// The editorial operations the application store calls on its own: apart from the domain's other
// operations, so the first screen does not carry those (api.ts offers these too).
import { api } from '../../client/api-client';
import { rawQuery } from '../../client/query';
import { readList } from '../../client/records';
import { normalizeDocument, normalizeEditorialSegment, type EditorialDocument, type EditorialSegment } from './types';

/** All documents, or those of one status (a fixed keyword, sent unencoded). */
export async function listDocuments(status?: string): Promise<EditorialDocument[]> {
  const path = `/api/editorial/documents${rawQuery('status', status)}`;
  return readList(await api.request(path), path, normalizeDocument);
}

export async function listDocumentSegments(documentId: string): Promise<EditorialSegment[]> {
  const path = `/api/editorial/documents/${documentId}/segments`;
  return readList(await api.request(path), path, normalizeEditorialSegment);
}
