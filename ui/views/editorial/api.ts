// Editorial operations over the one ApiClient. The records are kept loose until the editorial
// views define them; every entry is at least a record with a text id.
import { api } from '../../client/api-client';
import { rawQuery } from '../../client/query';
import { identifier, isRecord } from '../../client/types';

export interface EditorialRecord {
  id: string;
  [member: string]: unknown;
}

function records(answer: unknown, path: string): EditorialRecord[] {
  if (!Array.isArray(answer)) throw new Error(`Unexpected response from ${path}`);
  const out: EditorialRecord[] = [];
  for (const item of answer) {
    if (!isRecord(item)) continue;
    const id = identifier(item.id);
    if (id !== undefined) out.push({ ...item, id });
  }
  return out;
}

/** All documents, or those of one status (a fixed keyword, sent unencoded). */
export async function listDocuments(status?: string): Promise<EditorialRecord[]> {
  const path = `/api/editorial/documents${rawQuery('status', status)}`;
  return records(await api.request(path), path);
}

export async function listDocumentSegments(documentId: string): Promise<EditorialRecord[]> {
  const path = `/api/editorial/documents/${documentId}/segments`;
  return records(await api.request(path), path);
}
