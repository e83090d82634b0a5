import { describe, expect, it } from 'vitest';
import type { ModelInfo } from '../../client/types';
import {
  modelChoices,
  modelLabel,
  newServerEntry,
  parseOverlap,
  parsePollInterval,
  toggleFormat,
} from './settings-rules';

describe('default model lists', () => {
  const listed = (downloaded: string[], more: string[] = []): ModelInfo[] => [
    ...downloaded.map((name) => ({ name, downloaded: true })),
    ...more.map((name) => ({ name, downloaded: false })),
  ];
  const shown = (models: ModelInfo[], stored: string) => modelChoices(models, stored).map(modelLabel);
  const lacking = (names: string[]) => names.map((n) => `${n} (not on this server)`);

  it.each([
    [
      'a server of one model',
      listed(['en-us']),
      'base',
      ['en-us', ...lacking(['tiny', 'base', 'small', 'medium', 'large-v3'])],
    ],
    [
      'a fixed name it has',
      listed(['small', 'en-us'], ['tiny']),
      'small',
      ['small', 'en-us', ...lacking(['tiny', 'base', 'medium', 'large-v3'])],
    ],
    [
      'a stored name of another server',
      listed(['en-us']),
      'fr-fr',
      ['en-us', ...lacking(['tiny', 'base', 'small', 'medium', 'large-v3', 'fr-fr'])],
    ],
    ['no list yet', [], 'fr-fr', ['tiny', 'base', 'small', 'medium', 'large-v3', 'fr-fr']],
    ['nothing stored', listed(['en-us']), '', ['en-us', ...lacking(['tiny', 'base', 'small', 'medium', 'large-v3'])]],
  ])('%s', (_, models, stored, expected) => {
    expect(shown(models, stored)).toEqual(expected);
  });
});

describe('format toggles', () => {
  it.each([
    [['json'], 'json', undefined],
    [['json', 'txt', 'srt'], 'docx', ['json', 'txt', 'srt', 'docx']],
    [['json', 'txt', 'srt', 'docx'], 'txt', ['json', 'srt', 'docx']],
    [['srt'], 'srt', undefined],
    [['srt'], 'json', ['srt', 'json']],
  ])('%j pressing %s gives %j', (list, format, expected) => {
    expect(toggleFormat(list, format)).toEqual(expected);
  });
});

describe('a new additional server', () => {
  const id = () => 'uuid-1';
  const existing = [{ id: 'a', name: 'A', url: 'http://a', enabled: true, priority: 2 }];

  it.each([
    ['', 'http://gpu-box:8765/', { name: 'gpu-box', url: 'http://gpu-box:8765' }],
    ['  Lab GPU ', '  http://10.0.0.5:8765  ', { name: 'Lab GPU', url: 'http://10.0.0.5:8765' }],
    ['', 'not a url/', { name: 'not a url/', url: 'not a url' }],
    ['', 'http://h//', { name: 'h', url: 'http://h/' }],
  ])('name %j, URL %j', (name, url, expected) => {
    expect(newServerEntry([], name, url, id)).toEqual({ id: 'uuid-1', enabled: true, priority: 1, ...expected });
  });

  it('numbers after the entries there are, and refuses a blank URL', () => {
    expect(newServerEntry(existing, 'B', 'http://b', id)?.priority).toBe(2);
    expect(newServerEntry(existing, 'B', '   ', id)).toBeUndefined();
  });

  it('gets a version 4 UUID by default', () => {
    expect(newServerEntry([], '', 'http://h')!.id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });
});

describe('number fields', () => {
  it.each([
    ['', 5],
    ['0', 5],
    ['12.9', 12],
    ['300', 300],
    ['7abc', 7],
    ['abc', 5],
  ])('poll interval %j stores %i', (text, n) => {
    expect(parsePollInterval(text)).toBe(n);
  });

  it.each([
    ['', 2],
    ['0', 0],
    ['2.5', 2.5],
    ['x', 2],
  ])('overlap %j stores %d', (text, n) => {
    expect(parseOverlap(text)).toBe(n);
  });
});
