import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../../client/api-client';
import {
  bulkCreateIndexPoints,
  createAnnotation,
  createIndexPoint,
  deleteAnnotation,
  deleteIndexPoint,
  listAnnotations,
  listIndexPoints,
  resolveAnnotation,
  updateIndexPoint,
} from './api';

let calls: { path: string; method?: string; body?: unknown }[];
let answer: unknown;

beforeEach(() => {
  api.configure('http://host:8765');
  calls = [];
  answer = [];
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    calls.push({
      path,
      method: options?.method,
      body: options?.body === undefined ? undefined : JSON.parse(options.body),
    });
    return answer;
  });
});

afterEach(() => vi.restoreAllMocks());

describe('request shapes', () => {
  it.each([
    ['points of a document, form-encoded', () => listIndexPoints('doc 1&x'), '/api/index-points?document_id=doc+1%26x'],
    ['an empty category is left out', () => listIndexPoints('d1', ''), '/api/index-points?document_id=d1'],
    [
      'points of one category',
      () => listIndexPoints('d1', 'agenda item'),
      '/api/index-points?document_id=d1&category=agenda+item',
    ],
    ['annotations of a document', () => listAnnotations('d 1'), '/api/annotations?document_id=d+1'],
    [
      'an empty type is left out, false is sent',
      () => listAnnotations('d1', '', false),
      '/api/annotations?document_id=d1&resolved=false',
    ],
    [
      'type and resolved, in order',
      () => listAnnotations('d1', 'flag', true),
      '/api/annotations?document_id=d1&annotation_type=flag&resolved=true',
    ],
  ])('%s', async (_, call, path) => {
    await call();
    expect(calls).toEqual([{ path, method: undefined, body: undefined }]);
  });

  it('sends the changing operations to their paths, identifiers and bulk query unencoded', async () => {
    answer = {};
    await updateIndexPoint('p/1', { label: 'Budget' });
    await deleteIndexPoint('p/1');
    await bulkCreateIndexPoints('d 1', 'm&2');
    await resolveAnnotation('a1');
    await deleteAnnotation('a1');
    expect(calls).toEqual([
      { path: '/api/index-points/p/1', method: 'PUT', body: { label: 'Budget' } },
      { path: '/api/index-points/p/1', method: 'DELETE', body: undefined },
      { path: '/api/index-points/bulk?document_id=d 1&meeting_id=m&2', method: 'POST', body: undefined },
      { path: '/api/annotations/a1/resolve', method: 'POST', body: undefined },
      { path: '/api/annotations/a1', method: 'DELETE', body: undefined },
    ]);
  });

  it('creates with exactly the members of a new record, and no others', async () => {
    const point = {
      document_id: 'd1',
      category: 'bill',
      label: ' HB 12 ',
      video_timestamp: 83.6,
      created_by: 'Ana',
      id: 'x',
    };
    const note = {
      document_id: 'd1',
      editor_name: 'Ana',
      annotation_type: 'flag',
      label: 'Late',
      video_timestamp: 0,
      color: '#ef4444',
      resolved: true,
    };
    await createIndexPoint(point);
    await createAnnotation(note);
    expect(calls.map((c) => [c.method, c.path, JSON.stringify(c.body)])).toEqual([
      [
        'POST',
        '/api/index-points',
        '{"document_id":"d1","category":"bill","label":" HB 12 ","video_timestamp":83.6,"created_by":"Ana"}',
      ],
      [
        'POST',
        '/api/annotations',
        '{"document_id":"d1","editor_name":"Ana","annotation_type":"flag","label":"Late","video_timestamp":0,"color":"#ef4444"}',
      ],
    ]);
  });
});

describe('answers as outside input', () => {
  it('reads points with mistyped members safely, keeps unknown members and drops those without an id', async () => {
    answer = [
      {
        id: 7,
        document_id: 'd1',
        category: 'topic',
        label: 'Budget',
        video_timestamp: 83.6,
        created_by: null,
        created_at: '2026-01-01',
      },
      { id: 'p2', video_timestamp: 'soon', label: 5 },
      { label: 'no id' },
      'junk',
    ];
    expect(await listIndexPoints('d1')).toEqual([
      {
        id: '7',
        document_id: 'd1',
        category: 'topic',
        label: 'Budget',
        video_timestamp: 83.6,
        created_by: '',
        created_at: '2026-01-01',
      },
      { id: 'p2', document_id: '', category: '', label: '', video_timestamp: 0, created_by: '' },
    ]);
  });

  it('reads annotations, giving one without a colour the colour of its type', async () => {
    answer = [
      { id: 'a1', annotation_type: 'flag', label: 'Late', video_timestamp: 3, color: '#123456', resolved: true },
      { id: 'a2', annotation_type: 'question', resolved: 'yes' },
      { id: 'a3', annotation_type: 'odd' },
    ];
    const read = await listAnnotations('d1');
    expect(read.map((a) => [a.id, a.annotation_type, a.color, a.resolved])).toEqual([
      ['a1', 'flag', '#123456', true],
      ['a2', 'question', '#a855f7', false],
      ['a3', 'odd', '#3b82f6', false],
    ]);
  });

  it('refuses a list answer that is no list', async () => {
    answer = { points: [] };
    await expect(listIndexPoints('d1')).rejects.toThrow('Unexpected response from /api/index-points?document_id=d1');
    await expect(listAnnotations('d1')).rejects.toThrow('Unexpected response from /api/annotations?document_id=d1');
  });
});
