import { describe, expect, it } from 'vitest';
import type { Job } from '../client/types';
import { CONNECTED, jobKey, mergeQueues, rankServers, resultsPath, serversInUse, type Candidate } from './servers';

const server = (id: string, load: number, fields: Partial<Candidate> = {}): Candidate => ({
  id,
  priority: id === CONNECTED ? 0 : Number(id.slice(1)),
  healthy: true,
  load,
  models: ['base', 'small'],
  ...fields,
});

describe('the server a job goes to', () => {
  // The connected server is "", additional servers "b1", "b2"… with the priority their number says.
  it.each<[string, Candidate[], string, string[]]>([
    [
      'all idle: the connected server first, then by priority',
      [server('', 0), server('b2', 0), server('b1', 0)],
      'base',
      ['', 'b1', 'b2'],
    ],
    [
      'the least loaded wins over the connected server',
      [server('', 3), server('b1', 1), server('b2', 2)],
      'base',
      ['b1', 'b2', ''],
    ],
    [
      'a tie between additional servers goes to the lower priority',
      [server('', 2), server('b3', 1), server('b1', 1)],
      'base',
      ['b1', 'b3', ''],
    ],
    [
      'an unhealthy server is passed over, however idle',
      [server('', 5), server('b1', 0, { healthy: false })],
      'base',
      [''],
    ],
    [
      'a server without the model is passed over',
      [server('', 0, { models: ['small'] }), server('b1', 4)],
      'base',
      ['b1'],
    ],
    [
      'a server whose models are unknown is passed over for a named model',
      [server('', 2), server('b1', 0, { models: undefined })],
      'base',
      [''],
    ],
    [
      'no model named: any healthy server',
      [server('', 2, { models: [] }), server('b1', 1, { models: undefined })],
      '',
      ['b1', ''],
    ],
    ['nobody can take it', [server('', 0, { healthy: false }), server('b1', 0, { models: ['tiny'] })], 'base', []],
  ])('%s', (_case, candidates, model, expected) => {
    expect(rankServers(candidates, model).map((c) => c.id)).toEqual(expected);
  });
});

describe('servers in use', () => {
  it('are the connected one and the enabled others, each address once', () => {
    const entry = (id: string, url: string, enabled = true, priority = 1) => ({ id, name: id, url, enabled, priority });
    const inUse = serversInUse('http://main:8765', [
      entry('off', 'http://off:8765', false),
      entry('same', 'HTTP://MAIN:8765/'),
      entry('b', 'http://b:8765/'),
      entry('b-again', 'http://b:8765'),
      entry('c', 'http://c:8765/prefix'),
    ]);
    expect(inUse.map((s) => [s.id, s.name])).toEqual([
      ['', 'main:8765'],
      ['b', 'b'],
      ['c', 'c'],
    ]);
    expect(serversInUse('', [entry('b', 'http://b:8765')]).map((s) => s.id)).toEqual(['b']);
  });
});

describe('the one queue', () => {
  const job = (id: string, created: string, server?: string): Job => ({
    id,
    status: 'complete',
    original_filename: `${id}.wav`,
    file_size: 1,
    model: 'base',
    created_at: created,
    updated_at: created,
    progress: 1,
    ...(server ? { _server: server } : {}),
  });

  it('is newest first across servers, each keeping its own order where times do not tell', () => {
    const own = [job('1', '2026-03-01T10:05:00Z'), job('2', 'unknown'), job('3', '2026-03-01T10:00:00Z')];
    const other = [job('1', '2026-03-01T10:06:00Z', 'b'), job('4', '2026-03-01T10:01:00Z', 'b')];
    const merged = mergeQueues([own, other]);
    // "unknown" cannot be placed by time: it keeps its place behind its server's newer job, and the
    // other server's jobs go first until its list is the only one left.
    expect(merged.map((j) => `${j._server ?? ''}:${j.id}`)).toEqual(['b:1', ':1', 'b:4', ':2', ':3']);
  });

  it('tells jobs of one second apart by the order they were sent, where known', () => {
    const second = '2026-03-01T10:00:00Z';
    const own = [job('2', second), job('1', second), job('0', second)];
    const other = [job('2', second, 'b'), job('1', second, 'b')];
    const sent = new Map([
      [':1', 0],
      ['b:1', 1],
      [':2', 2],
      ['b:2', 3],
    ]);
    const merged = mergeQueues([own, other], (j) => sent.get(`${j._server ?? ''}:${j.id}`));
    expect(merged.map((j) => `${j._server ?? ''}:${j.id}`)).toEqual(['b:2', ':2', 'b:1', ':1', ':0']);
  });

  it('keys and routes the same id on two servers apart, and the connected one as before', () => {
    expect(jobKey(CONNECTED, '7')).toBe('7');
    expect(jobKey('b', '7')).not.toBe(jobKey(CONNECTED, '7'));
    expect(jobKey('b', '7')).not.toBe(jobKey('c', '7'));
    expect(resultsPath(job('7', ''))).toBe('/results/7');
    expect(resultsPath(job('7', '', 'b'))).toBe('/results/b/7');
  });
});
