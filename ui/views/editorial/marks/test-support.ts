// Fixtures of the marks panels' tests: records, a server answered by the test, and answers the
// test releases when it chooses.
import { cleanup } from '@testing-library/preact';
import { afterEach, beforeEach, vi } from 'vitest';
import { api, ApiError } from '../../../client/api-client';
import { fakeServer } from '../test-support';
import type { Annotation, IndexPoint } from './types';

/**
 * Before each test: a server answering the given routes (changed by the test through
 * `routes`), a seek spy, and the panels' console messages for ignored failures kept quiet.
 */
export function panelTestSetup(routes: () => Record<string, unknown>) {
  const state = {} as { server: ReturnType<typeof fakeServer>; onSeek: ReturnType<typeof vi.fn<(t: number) => void>> };
  beforeEach(() => {
    api.configure('http://server:8765');
    state.server = fakeServer(routes());
    state.onSeek = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });
  return state;
}

/** An answer that refuses the request, as a failing server would. */
export const refuse = () => {
  throw new ApiError('HTTP 500', 500);
};

export function indexPoint(id: string, fields: Partial<IndexPoint> = {}): IndexPoint {
  return {
    id,
    document_id: 'd1',
    category: 'topic',
    label: `Point ${id}`,
    video_timestamp: 0,
    created_by: 'Ana',
    ...fields,
  };
}

export function annotation(id: string, fields: Partial<Annotation> = {}): Annotation {
  return {
    id,
    document_id: 'd1',
    editor_name: 'Ana',
    annotation_type: 'bookmark',
    label: `Note ${id}`,
    video_timestamp: 0,
    color: '#3b82f6',
    resolved: false,
    ...fields,
  };
}

/** A pending answer, settled by the test. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
