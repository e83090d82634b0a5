// Time rules of the archive: month stepping, the month label, the active utterance.
import type { TranscriptSegment } from '../../client/transcript';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const;

export interface YearMonth {
  year: number;
  /** 1 to 12 */
  month: number;
}

export function stepMonth({ year, month }: YearMonth, step: 1 | -1): YearMonth {
  if (step === -1) return month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 };
  return month === 12 ? { year: year + 1, month: 1 } : { year, month: month + 1 };
}

export function monthLabel({ year, month }: YearMonth): string {
  return `${MONTHS[month - 1]} ${year}`;
}

/**
 * Finds the utterance that covers a playback time: the first, in list order, whose start is at or
 * before the time and whose end is after it. Built once per transcript; each lookup is two binary
 * searches when the list is in start order (as transcripts are), a scan otherwise.
 */
export class ActiveSegmentFinder {
  private readonly starts: Float64Array;
  /** Largest end among the segments up to each index. */
  private readonly reach: Float64Array;
  private readonly sorted: boolean;

  constructor(private readonly segments: readonly TranscriptSegment[]) {
    const n = segments.length;
    this.starts = new Float64Array(n);
    this.reach = new Float64Array(n);
    let sorted = true;
    let reach = -Infinity;
    for (let i = 0; i < n; i++) {
      this.starts[i] = segments[i].start;
      if (i > 0 && segments[i].start < segments[i - 1].start) sorted = false;
      reach = Math.max(reach, segments[i].end);
      this.reach[i] = reach;
    }
    this.sorted = sorted;
  }

  /** The index of the active segment, or -1 when none covers the time. */
  indexAt(time: number): number {
    const n = this.segments.length;
    if (!this.sorted) {
      for (let i = 0; i < n; i++) if (this.segments[i].start <= time && time < this.segments[i].end) return i;
      return -1;
    }
    // Last segment that has started.
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.starts[mid] <= time) lo = mid + 1;
      else hi = mid;
    }
    const started = lo - 1;
    if (started < 0) return -1;
    // The first segment whose reach passes the time is itself the one that does: the ones before
    // it all end at or before the time.
    lo = 0;
    hi = started + 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.reach[mid] > time) hi = mid;
      else lo = mid + 1;
    }
    return lo <= started ? lo : -1;
  }
}
