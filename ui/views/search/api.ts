// Search operations over the one ApiClient.
import { api } from '../../client/api-client';
import { formQuery, queryValue, rawQuery } from '../../client/query';
import { isRecord, readArray, readNumber, readStrings } from '../../client/records';
import { normalizeHit, type SearchHit, type SearchParams } from './types';

export interface SearchAnswer {
  results: SearchHit[];
  total: number;
  /** The server is still indexing the transcripts it held when it started: hits may be missing. */
  indexing: boolean;
}

const numberParam = (value: number | undefined) => (value === undefined || value === 0 ? undefined : value);

export async function search(params: SearchParams): Promise<SearchAnswer> {
  const path = `/api/search${formQuery([
    ['q', params.q, true],
    ['speaker', params.speaker],
    ['document_id', params.document_id],
    ['date_from', params.date_from],
    ['date_to', params.date_to],
    ['category', params.category],
    ['limit', numberParam(params.limit)],
    ['offset', numberParam(params.offset)],
  ])}`;
  const answer = await api.request(path);
  if (!isRecord(answer)) throw new Error(`Unexpected response from /api/search`);
  const results = readArray(answer.results, normalizeHit);
  const total = readNumber(answer.total, results.length);
  return { results, total, indexing: answer.indexing === true };
}

function texts(answer: unknown, member: string): string[] {
  return isRecord(answer) ? readStrings(answer[member]) : [];
}

export async function searchSpeakers(documentId?: string): Promise<string[]> {
  return texts(await api.request(`/api/search/speakers${rawQuery('document_id', documentId)}`), 'speakers');
}

export async function searchSuggest(q: string): Promise<string[]> {
  return texts(await api.request(`/api/search/suggest${queryValue('q', q)}`), 'suggestions');
}

export async function reindex(): Promise<unknown> {
  return api.request('/api/search/reindex', { method: 'POST' });
}
