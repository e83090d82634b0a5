// Editorial operations over the one ApiClient. The records are kept loose until the editorial
// views define them; every entry is at least a record with a text id.
import { api } from '../../client/api-client';
import { rawQuery } from '../../client/query';
import { isRecord, readId, readList } from '../../client/records';

export interface EditorialRecord {
  id: string;
  [member: string]: unknown;
}

function normalizeRecord(raw: unknown): EditorialRecord | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  return id === undefined ? undefined : { ...raw, id };
}

/** All documents, or those of one status (a fixed keyword, sent unencoded). */
export async function listDocuments(status?: string): Promise<EditorialRecord[]> {
  const path = `/api/editorial/documents${rawQuery('status', status)}`;
  return readList(await api.request(path), path, normalizeRecord);
}

export async function listDocumentSegments(documentId: string): Promise<EditorialRecord[]> {
  const path = `/api/editorial/documents/${documentId}/segments`;
  return readList(await api.request(path), path, normalizeRecord);
}
