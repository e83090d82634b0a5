// Fixtures of the editorial view tests: records, and a server answered by the test through the one client.
import { act } from '@testing-library/preact';
import { vi } from 'vitest';
import { api, ApiError, type RequestOptions } from '../../client/api-client';
import type { EditorialDocument, EditorialSegment } from './types';

export function editorialDocument(id: string, fields: Partial<EditorialDocument> = {}): EditorialDocument {
  return {
    id,
    name: `Document ${id}`,
    status: 'review',
    total_segments: 0,
    reviewed_segments: 0,
    updated_at: new Date().toISOString(),
    ...fields,
  };
}

export function editorialSegment(id: string, fields: Partial<EditorialSegment> = {}): EditorialSegment {
  return {
    id,
    segment_index: 0,
    original_filename: `${id}.mp4`,
    status: 'available',
    claimed_by: '',
    reviewed_by: '',
    has_video: false,
    transcript_segments: [],
    error: '',
    ...fields,
  };
}

export interface SentRequest {
  method: string;
  path: string;
  /** The JSON body, parsed; undefined when none was sent. */
  body?: unknown;
}

type Answer = unknown | ((request: SentRequest) => unknown);

/**
 * Answers `api.request` from a table of "METHOD /path" → answer (a value, or a function that may
 * throw). A path the table lacks is refused with 404, as by a real server. Every request is kept.
 */
export function fakeServer(routes: Record<string, Answer>) {
  const sent: SentRequest[] = [];
  vi.spyOn(api, 'request').mockImplementation(async (path: string, options?: RequestOptions) => {
    const request: SentRequest = { method: options?.method ?? 'GET', path };
    if (options?.body !== undefined) request.body = JSON.parse(options.body);
    sent.push(request);
    const key = `${request.method} ${path}`;
    if (!Object.prototype.hasOwnProperty.call(routes, key)) throw new ApiError('HTTP 404', 404);
    const answer = routes[key];
    return typeof answer === 'function' ? (answer as (r: SentRequest) => unknown)(request) : structuredClone(answer);
  });
  return {
    routes,
    sent,
    /** The requests that change something on the server. */
    changes: () => sent.filter((r) => r.method !== 'GET'),
  };
}

/** Moves the faked timers on and lets the answers they cause arrive. */
export async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
