// Calendar arithmetic on plain dates (year, month, day), free of time zones: a meeting's day is
// the date text the server wrote, never shifted by the local clock.

export interface Day {
  year: number;
  /** 0 to 11 */
  month: number;
  day: number;
}

export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const;

export function monthTitle(year: number, month: number): string {
  return `${MONTH_NAMES[month]} ${year}`;
}

export function dayKey(d: Day): string {
  return `${String(d.year).padStart(4, '0')}-${String(d.month + 1).padStart(2, '0')}-${String(d.day).padStart(2, '0')}`;
}

/** "2026-12-21" (or the date part of a date-time) as a Day; undefined for anything else. */
export function parseDayKey(text: string): Day | undefined {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!match) return undefined;
  const d = { year: Number(match[1]), month: Number(match[2]) - 1, day: Number(match[3]) };
  return d.month >= 0 && d.month < 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month) ? d : undefined;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
}

/** The day `offset` days after `d` (negative: before), across months and years. */
export function addDays(d: Day, offset: number): Day {
  const t = new Date(Date.UTC(d.year, d.month, d.day + offset));
  return { year: t.getUTCFullYear(), month: t.getUTCMonth(), day: t.getUTCDate() };
}

/** The same day in another month, kept inside that month's length. */
export function addMonths(d: Day, offset: number): Day {
  const t = new Date(Date.UTC(d.year, d.month + offset, 1));
  const year = t.getUTCFullYear();
  const month = t.getUTCMonth();
  return { year, month, day: Math.min(d.day, daysInMonth(year, month)) };
}

/** The weeks (Sunday first) that cover a month; days outside it are null. */
export function monthWeeks(year: number, month: number): (Day | null)[][] {
  const lead = new Date(Date.UTC(year, month, 1)).getUTCDay();
  const cells: (Day | null)[] = Array.from({ length: lead }, () => null);
  for (let day = 1; day <= daysInMonth(year, month); day++) cells.push({ year, month, day });
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (Day | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

export function today(): Day {
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth(), day: now.getDate() };
}
