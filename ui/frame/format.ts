// How every view shows times, sizes and speakers.

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** Server numbers are outside input: anything but a finite non-negative number counts as 0. */
export function nonNegative(n: unknown): number {
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
}

/** H:MM:SS from one hour on, else M:SS (3725.9 → 1:02:05, 59.99 → 0:59). */
export function formatDuration(seconds: number): string {
  const s = nonNegative(seconds);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const secs = Math.floor(s % 60);
  return hours > 0 ? `${hours}:${pad(minutes, 2)}:${pad(secs, 2)}` : `${minutes}:${pad(secs, 2)}`;
}

/** Whole minutes (not wrapped into hours), a colon and two-digit seconds: 3725 → 62:05. */
export function formatMinutesSeconds(seconds: number): string {
  const s = Math.floor(nonNegative(seconds));
  return `${Math.floor(s / 60)}:${pad(s % 60, 2)}`;
}

/** HH:MM:SS.mmm; hours are padded, never cut (3725.5 → 01:02:05.500). */
export function formatTimestamp(seconds: number): string {
  const s = nonNegative(seconds);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const secs = Math.floor(s % 60);
  // The small allowance keeps binary fractions such as 1.001 from losing their last millisecond.
  const millis = Math.min(999, Math.floor((s % 1) * 1000 + 1e-6));
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(secs, 2)}.${pad(millis, 3)}`;
}

/** Steps of 1024: 512 B, 1.5 KB, 3.2 MB, 1.25 GB. */
export function formatFileSize(bytes: number): string {
  const b = nonNegative(bytes);
  if (b < 1024) return `${Math.floor(b)} B`;
  if (b < 1024 ** 2) return `${(b / 1024).toFixed(1)} KB`;
  if (b < 1024 ** 3) return `${(b / 1024 ** 2).toFixed(1)} MB`;
  return `${(b / 1024 ** 3).toFixed(2)} GB`;
}

/**
 * "just now" under a minute (and for times in the future), then "5m ago", "3h ago", "2d ago",
 * and from seven days on the date in the user's locale. An unreadable timestamp gives "".
 */
export function formatRelativeTime(timestamp: string, now: number = Date.now()): string {
  const time = typeof timestamp === 'string' && timestamp !== '' ? Date.parse(timestamp) : NaN;
  if (Number.isNaN(time)) return '';
  const elapsed = (now - time) / 1000;
  if (elapsed < 60) return 'just now';
  if (elapsed < 3600) return `${Math.floor(elapsed / 60)}m ago`;
  if (elapsed < 86400) return `${Math.floor(elapsed / 3600)}h ago`;
  if (elapsed < 604800) return `${Math.floor(elapsed / 86400)}d ago`;
  return new Date(time).toLocaleDateString();
}

export interface SpeakerColor {
  name: string;
  /** CSS colours, for inline styles. */
  background: string;
  text: string;
  border: string;
}

function entry(name: string, hex: string, r: number, g: number, b: number): SpeakerColor {
  // 500 shade at 20 % (background) and 30 % (border); 300 shade for the text.
  return { name, background: `${hex}33`, text: `rgb(${r}, ${g}, ${b})`, border: `${hex}4d` };
}

export const SPEAKER_PALETTE: readonly SpeakerColor[] = Object.freeze([
  entry('blue', '#3b82f6', 147, 197, 253),
  entry('emerald', '#10b981', 110, 231, 183),
  entry('amber', '#f59e0b', 252, 211, 77),
  entry('purple', '#a855f7', 216, 180, 254),
  entry('rose', '#f43f5e', 253, 164, 175),
  entry('cyan', '#06b6d4', 103, 232, 249),
  entry('orange', '#f97316', 253, 186, 116),
  entry('pink', '#ec4899', 249, 168, 212),
]);

/** A speaker's colours by position in the transcript's speaker list; unknown speakers get blue. */
export function speakerColor(speaker: string, speakers: readonly string[]): SpeakerColor {
  const position = Array.isArray(speakers) ? speakers.indexOf(speaker) : -1;
  return SPEAKER_PALETTE[position < 0 ? 0 : position % SPEAKER_PALETTE.length];
}

/** The first letter of each word in upper case; the rest as it stands. */
export function capitalizeWords(value: string): string {
  return value.replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

/** The date part of an ISO date-time: the text before the first "T" (all of it when there is none). */
export function datePart(value: string): string {
  const t = value.indexOf('T');
  return t === -1 ? value : value.slice(0, t);
}
