import { describe, expect, it } from 'vitest';
import { formQuery, queryValue, rawQuery } from './query';

describe('query strings', () => {
  it.each([
    ['name', 'Ada Lovelace', '?name=Ada%20Lovelace'],
    ['name', 'Tom & "Jerry"', '?name=Tom%20%26%20%22Jerry%22'],
    ['name', 'a+b=c/d?', '?name=a%2Bb%3Dc%2Fd%3F'],
    ['name', '', '?name='],
  ])('encodes a single value by URI-component rules: %s=%j', (name, value, expected) => {
    expect(queryValue(name, value)).toBe(expected);
  });

  it.each([
    [[['q', 'two words', true]], '?q=two+words'],
    [
      [
        ['q', 'a&b=c', true],
        ['speaker', ''],
        ['limit', 0, false],
        ['offset', 20, true],
      ],
      '?q=a%26b%3Dc&offset=20',
    ],
    [
      [
        ['speaker', 'Ann'],
        ['category', undefined],
        ['date_from', null],
        ['date_to', '2024-01-31'],
      ],
      '?speaker=Ann&date_to=2024-01-31',
    ],
    [
      [
        ['b', 2],
        ['a', 1],
      ],
      '?b=2&a=1',
    ],
    [
      [
        ['flag', false],
        ['x', 'é'],
      ],
      '?flag=false&x=%C3%A9',
    ],
    [
      [
        ['speaker', ''],
        ['limit', 0, false],
      ],
      '',
    ],
    [[], ''],
  ] as const)('form-encodes %j as %j', (params, expected) => {
    expect(formQuery(params)).toBe(expected);
  });

  it('puts identifiers in unencoded, and nothing for an empty one', () => {
    expect(rawQuery('job_id', 'abc-123')).toBe('?job_id=abc-123');
    expect(rawQuery('status', '')).toBe('');
    expect(rawQuery('status', undefined)).toBe('');
  });
});
