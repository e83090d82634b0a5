import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import {
  captionDownloadUrl,
  documentDownloadUrl,
  generateCaptions,
  getDocument,
  getWaveform,
  listDocumentSegments,
  listDocuments,
  mergeDocument,
  previewCaptions,
  regenerateWaveform,
  saveEdit,
  segmentVideoUrl,
  startReview,
  submitReview,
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
    [
      'a preview of 0 cues has no count',
      () => previewCaptions('d1', 0),
      '/api/editorial/documents/d1/captions/preview',
    ],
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
    expect(documentDownloadUrl('d1', 'council.json')).toBe(
      'http://host:8765/api/editorial/documents/d1/download/council.json',
    );
    expect(captionDownloadUrl('d1', 'vtt')).toBe('http://host:8765/api/editorial/documents/d1/captions/vtt');
  });
});

describe('segment editor operations', () => {
  it('asks for and recomputes the waveform at its path', async () => {
    answer = {};
    await getWaveform('s1');
    await regenerateWaveform('s1');
    expect(calls).toEqual([
      { path: '/api/editor/waveform/s1', method: undefined, body: undefined },
      { path: '/api/editor/waveform/s1', method: 'POST', body: undefined },
    ]);
  });

  it('starts, saves and submits a review with the rows as given, extra members included', async () => {
    const rows = [{ start: 0, end: 2.5, speaker: 'SPEAKER_01', text: 'Good evening', confidence: 0.9 }];
    await startReview('s1', 'Ann & Bo');
    await saveEdit('s1', 'Ann & Bo', rows);
    await submitReview('s1', 'Ann & Bo', rows);
    const body = JSON.stringify({ editor_name: 'Ann & Bo', segments: rows });
    expect(calls).toEqual([
      { path: '/api/editorial/segments/s1/start-review?editor_name=Ann%20%26%20Bo', method: 'POST', body: undefined },
      { path: '/api/editorial/segments/s1/save-edit', method: 'POST', body },
      { path: '/api/editorial/segments/s1/submit-review', method: 'POST', body },
    ]);
  });

  it('builds the absolute video address', () => {
    expect(segmentVideoUrl('s9')).toBe('http://host:8765/api/editorial/segments/s9/video');
  });

  it('reads peaks as ordered pairs within -1..1 and drops what is no pair', async () => {
    answer = { peaks: [[-0.5, 0.25], [0.3, -0.2], [-4, 7], [0.1], 'x', [null, 0.5]] };
    expect(await getWaveform('s1')).toEqual([
      [-0.5, 0.25],
      [-0.2, 0.3],
      [-1, 1],
      [0, 0.5],
    ]);
    answer = { peaks: 'none' };
    expect(await getWaveform('s1')).toEqual([]);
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
    answer = [
      {
        id: 's1',
        claimed_by: null,
        has_video: 'yes',
        transcript_segments: [{ start: 1, end: 2, speaker: 'A', text: 'hi' }, 3],
      },
    ];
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
    expect(Object.entries(await mergeDocument('d1'))).toEqual([
      ['txt', 'a.txt'],
      ['json', 'a.json'],
    ]);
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
