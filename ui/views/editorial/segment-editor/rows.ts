// The transcript rows being edited: each carries a key of its own that never reaches the server,
// and every member the server sent, which goes back unchanged.
import type { TranscriptSegment } from '../../../client/transcript';

export interface EditorRow {
  key: number;
  segment: TranscriptSegment;
  /**
   * The speaker the server showed for the row: the name or label its voice has in the document,
   * which a name given to the voice everywhere replaces. None for a row added by hand.
   */
  heard?: string;
}

let lastKey = 0;
const nextKey = () => ++lastKey;

export function keyedRows(segments: readonly TranscriptSegment[]): EditorRow[] {
  return segments.map((segment) => ({ key: nextKey(), segment, heard: segment.speaker }));
}

export function wireRows(rows: readonly EditorRow[]): TranscriptSegment[] {
  return rows.map((row) => row.segment);
}

export function updateRow(rows: readonly EditorRow[], key: number, change: Partial<TranscriptSegment>): EditorRow[] {
  return rows.map((row) => (row.key === key ? { ...row, segment: { ...row.segment, ...change } } : row));
}

export function deleteRow(rows: readonly EditorRow[], key: number): EditorRow[] {
  return rows.filter((row) => row.key !== key);
}

/**
 * Halves the row in time and in words (the first half takes the odd word). Words are what lies
 * between single spaces, so two spaces in a row make an empty word and the text's spacing survives.
 * The new second row has only the four members of an utterance.
 */
export function splitRow(rows: readonly EditorRow[], key: number): EditorRow[] {
  const at = rows.findIndex((row) => row.key === key);
  if (at < 0) return [...rows];
  const { segment, heard } = rows[at];
  const mid = (segment.start + segment.end) / 2;
  const words = segment.text.split(' ');
  const half = Math.ceil(words.length / 2);
  const first: EditorRow = { ...rows[at], segment: { ...segment, end: mid, text: words.slice(0, half).join(' ') } };
  const second: EditorRow = {
    key: nextKey(),
    segment: { start: mid, end: segment.end, speaker: segment.speaker, text: words.slice(half).join(' ') },
    heard,
  };
  return [...rows.slice(0, at), first, second, ...rows.slice(at + 1)];
}

export const ADDED_SPEAKER = 'SPEAKER_00';
export const ADDED_LENGTH_S = 5;

export function addRow(rows: readonly EditorRow[]): EditorRow[] {
  const start = rows.length > 0 ? rows[rows.length - 1].segment.end : 0;
  return [
    ...rows,
    { key: nextKey(), segment: { start, end: start + ADDED_LENGTH_S, speaker: ADDED_SPEAKER, text: '' } },
  ];
}

/**
 * The voice shown as `shown` is called `name` now, as the server does it: every row that shows
 * `shown` shows the name (so does one of the voice's rows where the name was typed, spaces and
 * all), and the rows heard as that voice remember the name as what was heard.
 */
export function nameVoice(rows: readonly EditorRow[], shown: string, name: string): EditorRow[] {
  return rows.map((row) => {
    if (row.segment.speaker !== shown && row.heard !== shown) return row;
    const typed = row.heard === shown && row.segment.speaker.trim() === name;
    const speaker = row.segment.speaker === shown || typed ? name : row.segment.speaker;
    return { ...row, heard: row.heard === shown ? name : row.heard, segment: { ...row.segment, speaker } };
  });
}

/** Only the editor who submitted a review may change it afterwards. */
export function isReadOnly(segment: { status: string; reviewed_by: string }, editorName: string): boolean {
  return segment.status === 'reviewed' && segment.reviewed_by !== editorName;
}
