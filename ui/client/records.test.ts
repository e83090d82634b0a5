import { describe, expect, it } from 'vitest';
import {
  readArray,
  readBoolean,
  readId,
  readList,
  readNumber,
  readString,
  readStringMap,
  setOptional,
} from './records';

describe('record readers', () => {
  it.each<[string, unknown, unknown]>([
    ['readString', 'text', 'text'],
    ['readString', 5, ''],
    ['readNumber', 2.5, 2.5],
    ['readNumber', Number.NaN, 0],
    ['readNumber', Number.POSITIVE_INFINITY, 0],
    ['readNumber', '3', 0],
    ['readBoolean', true, true],
    ['readBoolean', 'true', false],
    ['readId', 'a1', 'a1'],
    ['readId', 42, '42'],
    ['readId', Number.NaN, undefined],
    ['readId', null, undefined],
  ])('%s(%j) reads %j', (reader, value, expected) => {
    const readers: Record<string, (v: unknown) => unknown> = { readString, readNumber, readBoolean, readId };
    expect(readers[reader](value)).toEqual(expected);
  });

  it('keeps the items a normaliser accepts and reads anything but an array as empty', () => {
    const even = (v: unknown) => (typeof v === 'number' && v % 2 === 0 ? v : undefined);
    expect(readArray([1, 2, 'x', 4, null], even)).toEqual([2, 4]);
    expect(readArray({ 0: 2 }, even)).toEqual([]);
    expect(readStringMap({ json: 'a.json', txt: 3, srt: null })).toEqual({ json: 'a.json' });
  });

  it('refuses a whole answer that is not a list, naming the path', () => {
    expect(() => readList({ items: [] }, '/api/things', readId)).toThrow('Unexpected response from /api/things');
    expect(readList([1, 'b', {}], '/api/things', readId)).toEqual(['1', 'b']);
  });

  it('drops a passed-through member that did not read', () => {
    const record: { note?: string } = { note: 5 as unknown as string };
    setOptional(record, 'note', undefined);
    expect('note' in record).toBe(false);
    setOptional(record, 'note', 'kept');
    expect(record.note).toBe('kept');
  });
});
