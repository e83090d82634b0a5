import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import {
  captionDownloadUrl,
  documentDownloadUrl,
  generateCaptions,
  getDocument,
  listDocumentSegments,
  listDocuments,
  mergeDocument,
  previewCaptions,
} from './api';
import { reviewProgress } from './types';

let calls: { path: string; method?: string; body?: string }[];
let answer: unknown;

beforeEach(() => {
  api.configure('http://host:8765/');
  calls = [];
  answer = undefined;
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    calls.push({ path, method: options?.method, body: options?.body });
    return answer;
  });
});

afterEach(() => vi.restoreAllMocks());

describe('request shapes', () => {
  it.each([
    ['all documents', () => listDocuments(), '/api/editorial/documents'],
    ['an empty status filter is left out', () => listDocuments(''), '/api/editorial/documents'],
    ['one status, unencoded', () => listDocuments('in_review'), '/api/editorial/documents?status=in_review'],
    ['a preview without a count', () => previewCaptions('d1'), '/api/editorial/documents/d1/captions/preview'],
    ['a preview of 0 cues has no count', () => previewCaptions('d1', 0), '/api/editorial/documents/d1/captions/preview'],
    ['a preview of 5 cues', () => previewCaptions('d1', 5), '/api/editorial/documents/d1/captions/preview?max_cues=5'],
  ])('%s', async (_, call, path) => {
    answer = [];
    await call();
    expect(calls.map((c) => c.path)).toEqual([path]);
  });

  it('caption generation sends options as JSON only when given', async () => {
    await generateCaptions('d1');
    await generateCaptions('d1', { max_chars_per_line: 32 });
    expect(calls).toEqual([
      { path: '/api/editorial/documents/d1/captions/generate', method: 'POST', body: undefined },
      { path: '/api/editorial/documents/d1/captions/generate', method: 'POST', body: '{"max_chars_per_line":32}' },
    ]);
  });

  it('builds absolute download addresses with the names as they stand', () => {
    expect(documentDownloadUrl('d1', 'council.json')).toBe('http://host:8765/api/editorial/documents/d1/download/council.json');
    expect(captionDownloadUrl('d1', 'vtt')).toBe('http://host:8765/api/editorial/documents/d1/captions/vtt');
  });
});

describe('answers as outside input', () => {
  it('reads a document with missing or mistyped members safely, and drops records without an id', async () => {
    answer = [{ id: 7, name: null, total_segments: '3', completed_at: 12 }, { name: 'no id' }, 'junk'];
    expect(await listDocuments()).toEqual([
      { id: '7', name: '', status: '', total_segments: 0, reviewed_segments: 0, updated_at: '' },
    ]);
  });

  it('reads a segment with a null claimer as unclaimed and keeps its utterances', async () => {
    answer = [{ id: 's1', claimed_by: null, has_video: 'yes', transcript_segments: [{ start: 1, end: 2, speaker: 'A', text: 'hi' }, 3] }];
    const [segment] = await listDocumentSegments('d1');
    expect(segment).toMatchObject({ claimed_by: '', has_video: false, segment_index: 0 });
    expect(segment.transcript_segments).toEqual([{ start: 1, end: 2, speaker: 'A', text: 'hi' }]);
  });

  it('refuses a list answer that is no list, and a document answer that is no record', async () => {
    answer = { documents: [] };
    await expect(listDocuments()).rejects.toThrow('Unexpected response from /api/editorial/documents');
    answer = 'oops';
    await expect(getDocument('d1')).rejects.toThrow('Unexpected response from /api/editorial/documents/d1');
  });

  it('keeps only named export files, in the server order', async () => {
    answer = { export_files: { txt: 'a.txt', json: 'a.json', srt: '', docx: 4 } };
    expect(Object.entries(await mergeDocument('d1'))).toEqual([['txt', 'a.txt'], ['json', 'a.json']]);
    answer = undefined;
    expect(await mergeDocument('d1')).toEqual({});
  });
});

it.each([
  [0, 0, 0],
  [1, 3, 33],
  [2, 3, 67],
  [1, 8, 13],
  [1, 200, 1],
  [5, 5, 100],
])('review progress of %i of %i is %i %%', (reviewed, total, percent) => {
  expect(reviewProgress(reviewed, total)).toBe(percent);
});
