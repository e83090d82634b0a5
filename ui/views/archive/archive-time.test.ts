import { describe, expect, it } from 'vitest';
import { ActiveSegmentFinder, monthLabel, stepMonth } from './archive-time';

describe('months', () => {
  it.each([
    [{ year: 2026, month: 12 }, 1, { year: 2027, month: 1 }],
    [{ year: 2026, month: 1 }, -1, { year: 2025, month: 12 }],
    [{ year: 2026, month: 6 }, 1, { year: 2026, month: 7 }],
    [{ year: 2026, month: 6 }, -1, { year: 2026, month: 5 }],
  ] as const)('%j stepped by %i is %j', (from, step, to) => {
    expect(stepMonth(from, step)).toEqual(to);
  });

  it('labels a month by its abbreviation and full year', () => {
    expect(monthLabel({ year: 2027, month: 1 })).toBe('Jan 2027');
    expect(monthLabel({ year: 2026, month: 9 })).toBe('Sep 2026');
  });
});

describe('the active utterance', () => {
  const seg = (start: number, end: number) => ({ start, end, speaker: 'A', text: `${start}` });
  const cases: [string, ReturnType<typeof seg>[], number, number][] = [
    ['before the first', [seg(1, 2)], 0.5, -1],
    ['start is inclusive', [seg(1, 2)], 1, 0],
    ['end is exclusive', [seg(1, 2)], 2, -1],
    ['in a gap', [seg(0, 1), seg(3, 4)], 2, -1],
    ['on a shared boundary the next one', [seg(0, 2), seg(2, 4)], 2, 1],
    ['in an overlap the earlier one', [seg(0, 5), seg(1, 3)], 2, 0],
    ['after a long one ended, a later short one', [seg(0, 5), seg(1, 2), seg(6, 7)], 6.5, 2],
    ['past a long one, inside a nested one', [seg(0, 10), seg(2, 3), seg(4, 5)], 4.5, 0],
    ['after the last', [seg(0, 1)], 9, -1],
    ['out of start order, the first in the list', [seg(5, 6), seg(0, 10)], 5.5, 0],
    ['out of start order, a gap', [seg(5, 6), seg(0, 1)], 3, -1],
    ['no utterances', [], 1, -1],
  ];
  it.each(cases)('%s', (_name, segments, time, expected) => {
    expect(new ActiveSegmentFinder(segments).indexAt(time)).toBe(expected);
  });

  it('agrees with a plain scan on a long random transcript', () => {
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const segments = [];
    let t = 0;
    for (let i = 0; i < 2000; i++) {
      t += random() * 3;
      segments.push(seg(t, t + random() * 6));
    }
    const finder = new ActiveSegmentFinder(segments);
    for (let i = 0; i < 3000; i++) {
      const time = random() * (t + 5);
      const scan = segments.findIndex((s) => s.start <= time && time < s.end);
      expect(finder.indexAt(time)).toBe(scan);
    }
  });
});
