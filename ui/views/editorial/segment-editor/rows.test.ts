import { describe, expect, it } from 'vitest';
import type { TranscriptSegment } from '../../../client/transcript';
import { addRow, deleteRow, isReadOnly, keyedRows, nameVoice, splitRow, updateRow, wireRows } from './rows';

const utterance = (
  start: number,
  end: number,
  text: string,
  more: Record<string, unknown> = {},
): TranscriptSegment => ({
  start,
  end,
  speaker: 'SPEAKER_01',
  text,
  ...more,
});

describe('splitting a row', () => {
  it.each([
    ['three words give two to the first half', 'one two three', 'one two', 'three'],
    ['two words give one each', 'one two', 'one', 'two'],
    ['an empty text gives two empty rows', '', '', ''],
    ['one word stays in the first row', 'alone', 'alone', ''],
    ['a double space is an empty word, kept', 'a  b c', 'a ', 'b c'],
  ])('%s', (_, text, first, second) => {
    const rows = keyedRows([utterance(10, 20, text)]);
    const split = wireRows(splitRow(rows, rows[0].key));
    expect(split).toEqual([utterance(10, 15, first), utterance(15, 20, second)]);
  });

  it('keeps the row in place with its key and members, and gives the new row a fresh key and only the four members', () => {
    const rows = keyedRows([
      utterance(0, 4, 'before'),
      utterance(4, 9, 'x y', { confidence: 0.8, words: [1] }),
      utterance(9, 12, 'after'),
    ]);
    const split = splitRow(rows, rows[1].key);
    expect(split.map((r) => r.segment.text)).toEqual(['before', 'x', 'y', 'after']);
    expect(split[1]).toEqual({
      key: rows[1].key,
      segment: utterance(4, 6.5, 'x', { confidence: 0.8, words: [1] }),
      heard: 'SPEAKER_01',
    });
    expect(split[2].heard).toBe('SPEAKER_01');
    expect(Object.keys(split[2].segment).sort()).toEqual(['end', 'speaker', 'start', 'text']);
    expect(new Set(split.map((r) => r.key)).size).toBe(4);
  });
});

describe('adding a row', () => {
  it.each([
    ['after the last row', [utterance(30, 42.5, 'last')], 42.5, 47.5],
    ['to an empty transcript', [], 0, 5],
  ])('%s', (_, segments, start, end) => {
    const added = wireRows(addRow(keyedRows(segments)));
    expect(added[added.length - 1]).toEqual({ start, end, speaker: 'SPEAKER_00', text: '' });
  });
});

describe('the rows the server gets back', () => {
  it('carry every member it sent, unchanged but for the edits, and none of the page keys', () => {
    const rows = keyedRows([
      utterance(0, 2, 'a', { id: 7, confidence: 0.4 }),
      utterance(2, 3, 'b'),
      utterance(3, 5, 'c'),
    ]);
    const edited = deleteRow(updateRow(rows, rows[0].key, { speaker: 'Mayor', text: 'A.' }), rows[1].key);
    expect(wireRows(edited)).toEqual([
      { start: 0, end: 2, speaker: 'Mayor', text: 'A.', id: 7, confidence: 0.4 },
      utterance(3, 5, 'c'),
    ]);
    expect(JSON.stringify(wireRows(edited))).not.toContain('key');
  });
});

describe('naming a voice', () => {
  it('names the rows that show it and those of the voice where the name was typed, and no others', () => {
    const rows = keyedRows([
      utterance(0, 1, 'typed over', { speaker: 'SPEAKER_01' }),
      utterance(1, 2, 'as heard', { speaker: 'SPEAKER_01' }),
      utterance(2, 3, 'put down to it by hand', { speaker: 'SPEAKER_02' }),
      utterance(3, 4, 'taken from it by hand', { speaker: 'SPEAKER_01' }),
      utterance(4, 5, 'another voice', { speaker: 'SPEAKER_02' }),
    ]);
    const edited = updateRow(
      updateRow(updateRow(rows, rows[0].key, { speaker: ' Bob ' }), rows[2].key, { speaker: 'SPEAKER_01' }),
      rows[3].key,
      { speaker: 'Chair' },
    );
    const named = nameVoice(edited, 'SPEAKER_01', 'Bob');
    expect(named.map((r) => r.segment.speaker)).toEqual(['Bob', 'Bob', 'Bob', 'Chair', 'SPEAKER_02']);
    expect(named.map((r) => r.heard)).toEqual(['Bob', 'Bob', 'SPEAKER_02', 'Bob', 'SPEAKER_02']);
    expect(named[4]).toBe(edited[4]);
  });
});

describe('the read-only rule', () => {
  it.each([
    ['a reviewed segment, opened by its reviewer', 'reviewed', 'Ann', 'Ann', false],
    ['a reviewed segment, opened by somebody else', 'reviewed', 'Ann', 'Bo', true],
    ['a reviewed segment, names differing by a space', 'reviewed', 'Ann', 'Ann ', true],
    ['a segment in review, whoever opens it', 'in_review', '', 'Bo', false],
    ['a claimed segment', 'claimed', '', 'Ann', false],
  ])('%s', (_, status, reviewedBy, editorName, readOnly) => {
    expect(isReadOnly({ status, reviewed_by: reviewedBy }, editorName)).toBe(readOnly);
  });
});
