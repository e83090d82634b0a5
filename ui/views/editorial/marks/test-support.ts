// Fixtures of the marks panels' tests: records, and answers the test releases when it chooses.
import type { Annotation, IndexPoint } from './types';

export function indexPoint(id: string, fields: Partial<IndexPoint> = {}): IndexPoint {
  return { id, document_id: 'd1', category: 'topic', label: `Point ${id}`, video_timestamp: 0, created_by: 'Ana', ...fields };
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
