// Text rules of a transcript: the filter, the copied text, name suggestions and the name limit.
import { formatTimestamp, nonNegative } from '../../frame/format';
import type { TranscriptSegment } from '../../client/transcript';
import type { SpeakerProfile } from './types';

export const NAME_LIMIT = 100;
export const NAME_TOO_LONG = 'Name must be 100 characters or less';
export const MAX_SUGGESTIONS = 5;

/** Lower-case copies made once per result, so a keystroke in the filter only compares texts. */
export interface SearchIndex {
  text: string[];
  speaker: string[];
}

export function buildSearchIndex(segments: readonly TranscriptSegment[]): SearchIndex {
  const text = new Array<string>(segments.length);
  const speaker = new Array<string>(segments.length);
  for (let i = 0; i < segments.length; i++) {
    text[i] = segments[i].text.toLowerCase();
    speaker[i] = segments[i].speaker.toLowerCase();
  }
  return { text, speaker };
}

/** Every position 0..n-1. */
export function allIndices(n: number): number[] {
  const out = new Array<number>(n);
  for (let i = 0; i < n; i++) out[i] = i;
  return out;
}

/**
 * Positions of the segments that pass the filter: empty filter, or the filter (as typed, lower
 * case) inside the text or the raw speaker label. `within`, when given, holds the positions that
 * passed a shorter prefix of this filter; only those need checking.
 */
export function filterIndices(index: SearchIndex, filter: string, within?: readonly number[]): number[] {
  const n = index.text.length;
  if (filter === '') return allIndices(n);
  const needle = filter.toLowerCase();
  const out: number[] = [];
  if (within) {
    for (const i of within) if (index.text[i].includes(needle) || index.speaker[i].includes(needle)) out.push(i);
  } else {
    for (let i = 0; i < n; i++) if (index.text[i].includes(needle) || index.speaker[i].includes(needle)) out.push(i);
  }
  return out;
}

export function displayName(label: string, names: Readonly<Record<string, string>>): string {
  return Object.prototype.hasOwnProperty.call(names, label) ? names[label] : label;
}

/** One "[HH:MM:SS.mmm] Name: text" line per segment of the whole result, joined by line feeds. */
export function copyText(segments: readonly TranscriptSegment[], names: Readonly<Record<string, string>>): string {
  const lines = new Array<string>(segments.length);
  for (let i = 0; i < segments.length; i++) {
    const segment = segments[i];
    lines[i] =
      `[${formatTimestamp(nonNegative(segment.start))}] ${displayName(segment.speaker, names)}: ${segment.text}`;
  }
  return lines.join('\n');
}

export function nameSuggestions(profiles: readonly SpeakerProfile[], typed: string): string[] {
  const needle = typed.toLowerCase();
  const out: string[] = [];
  for (const profile of profiles) {
    const { name } = profile;
    if (name.toLowerCase().includes(needle)) out.push(name);
    if (out.length === MAX_SUGGESTIONS) break;
  }
  return out;
}
