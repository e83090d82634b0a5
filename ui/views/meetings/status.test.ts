import { describe, expect, it } from 'vitest';
import { motionStatusLabel } from './status';

describe('motion statuses', () => {
  it('read one way, as the minutes print them', () => {
    const cases: [string, string][] = [
      ['passed', 'Passed'],
      ['failed', 'Failed'],
      ['tabled', 'Tabled'],
      ['withdrawn', 'Withdrawn'],
      ['no_quorum', 'No quorum'],
      ['pending', 'Pending'],
      ['referred_back', 'Referred back'],
      ['constructor', 'Constructor'],
    ];
    for (const [status, label] of cases) expect(motionStatusLabel(status)).toBe(label);
  });
});
