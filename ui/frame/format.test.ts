import { describe, expect, it } from 'vitest';
import {
  formatDuration,
  formatFileSize,
  formatMinutesSeconds,
  formatRelativeTime,
  formatTimestamp,
  speakerColor,
  SPEAKER_PALETTE,
} from './format';

describe('formatDuration', () => {
  it.each([
    [0, '0:00'],
    [59.99, '0:59'],
    [600, '10:00'],
    [3599.999, '59:59'],
    [3600, '1:00:00'],
    [3725.9, '1:02:05'],
    [360000, '100:00:00'],
    [NaN, '0:00'],
    [-5, '0:00'],
  ])('%s s gives %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

it.each([
  [3725, '62:05'],
  [59.9, '0:59'],
  [0, '0:00'],
  [-3, '0:00'],
])('formatMinutesSeconds: %j s shows %j', (seconds, text) => {
  expect(formatMinutesSeconds(seconds)).toBe(text);
});

describe('formatTimestamp', () => {
  it.each([
    [0, '00:00:00.000'],
    [65.25, '00:01:05.250'],
    [1.001, '00:00:01.001'],
    [59.9999, '00:00:59.999'],
    [3725.5, '01:02:05.500'],
    [36000, '10:00:00.000'],
    [360000, '100:00:00.000'],
    [Infinity, '00:00:00.000'],
  ])('%s s gives %s', (seconds, text) => {
    expect(formatTimestamp(seconds)).toBe(text);
  });
});

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [3.25 * 1024 ** 2, '3.3 MB'],
    [1024 ** 3, '1.00 GB'],
    [1.25 * 1024 ** 3, '1.25 GB'],
    [5 * 1024 ** 4, '5120.00 GB'],
    [-1, '0 B'],
  ])('%s bytes give %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  const ago = (seconds: number) => new Date(now - seconds * 1000).toISOString();
  it.each([
    [ago(0), 'just now'],
    [ago(59), 'just now'],
    [ago(59.999), 'just now'],
    [ago(-3600), 'just now'],
    [ago(60), '1m ago'],
    [ago(300), '5m ago'],
    [ago(3599), '59m ago'],
    [ago(3600), '1h ago'],
    [ago(86399), '23h ago'],
    [ago(86400), '1d ago'],
    [ago(604799), '6d ago'],
    ['2025-03-10T11:55:00+00:00', '5m ago'],
    ['', ''],
    ['yesterday', ''],
  ])('%s gives %s', (timestamp, text) => {
    expect(formatRelativeTime(timestamp, now)).toBe(text);
  });

  it('gives the locale date, without the time, from seven days on', () => {
    for (const seconds of [604800, 90 * 86400]) {
      const stamp = ago(seconds);
      expect(formatRelativeTime(stamp, now)).toBe(new Date(stamp).toLocaleDateString());
    }
  });

  it('reads the clock when no time is given', () => {
    expect(formatRelativeTime(new Date().toISOString())).toBe('just now');
  });
});

describe('speakerColor', () => {
  const speakers = Array.from({ length: 10 }, (_, i) => `SPEAKER_${String(i).padStart(2, '0')}`);
  it.each([
    ['SPEAKER_00', speakers, 'blue'],
    ['SPEAKER_01', speakers, 'emerald'],
    ['SPEAKER_07', speakers, 'pink'],
    ['SPEAKER_08', speakers, 'blue'],
    ['SPEAKER_09', speakers, 'emerald'],
    ['Unknown', speakers, 'blue'],
    ['SPEAKER_00', [], 'blue'],
    ['B', ['A', 'B'], 'emerald'],
  ])('%s gives %s', (speaker, list, name) => {
    expect(speakerColor(speaker, list).name).toBe(name);
  });

  it('holds the eight translucent badges in order', () => {
    expect(SPEAKER_PALETTE.map((c) => [c.name, c.background, c.text, c.border])).toEqual([
      ['blue', '#3b82f633', 'rgb(147, 197, 253)', '#3b82f64d'],
      ['emerald', '#10b98133', 'rgb(110, 231, 183)', '#10b9814d'],
      ['amber', '#f59e0b33', 'rgb(252, 211, 77)', '#f59e0b4d'],
      ['purple', '#a855f733', 'rgb(216, 180, 254)', '#a855f74d'],
      ['rose', '#f43f5e33', 'rgb(253, 164, 175)', '#f43f5e4d'],
      ['cyan', '#06b6d433', 'rgb(103, 232, 249)', '#06b6d44d'],
      ['orange', '#f9731633', 'rgb(253, 186, 116)', '#f973164d'],
      ['pink', '#ec489933', 'rgb(249, 168, 212)', '#ec48994d'],
    ]);
  });
});
