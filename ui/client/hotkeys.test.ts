import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from './api-client';
import {
  bindingOfEvent,
  describeBinding,
  editorBindings,
  getDefaultHotkeys,
  getHotkeys,
  parseBinding,
  takenBy,
  updateHotkeys,
} from './hotkeys';

describe('bindings as text', () => {
  it.each([
    ['space', { key: 'space', ctrl: false, shift: false, alt: false }],
    ['F3', { key: 'f3', ctrl: false, shift: false, alt: false }],
    ['Ctrl+S', { key: 's', ctrl: true, shift: false, alt: false }],
    ['ctrl+shift+alt+k', { key: 'k', ctrl: true, shift: true, alt: true }],
    ['ctrl++', { key: '+', ctrl: true, shift: false, alt: false }],
    ['+', { key: '+', ctrl: false, shift: false, alt: false }],
    ['ctrl+', { key: '', ctrl: true, shift: false, alt: false }],
  ])('reads %s', (text, binding) => {
    expect(parseBinding(text)).toEqual(binding);
  });

  it.each([
    ['space', 'Space'],
    ['ctrl+s', 'Ctrl+S'],
    ['f3', 'F3'],
    ['shift+alt+arrowleft', 'Shift+Alt+Left'],
    ['ctrl++', 'Ctrl++'],
    ['escape', 'Escape'],
  ])('shows %s as %s', (text, shown) => {
    expect(describeBinding(text)).toBe(shown);
  });

  const plain = { ctrlKey: false, shiftKey: false, altKey: false };
  it.each([
    ['the space bar', { ...plain, key: ' ' }, 'space'],
    [
      'a letter with Ctrl and Shift, modifiers in one order',
      { ...plain, key: 'K', ctrlKey: true, shiftKey: true },
      'ctrl+shift+k',
    ],
    ['a function key with Alt', { ...plain, key: 'F7', altKey: true }, 'alt+f7'],
    ['the plus key', { ...plain, key: '+', ctrlKey: true }, 'ctrl++'],
    ['Ctrl alone', { ...plain, key: 'Control', ctrlKey: true }, undefined],
    ['Shift alone', { ...plain, key: 'Shift', shiftKey: true }, undefined],
    ['a dead key', { ...plain, key: 'Dead' }, undefined],
  ])('records %s', (_, event, binding) => {
    expect(bindingOfEvent(event)).toBe(binding);
  });

  it('finds the other action that has the same keys, however they are spelt', () => {
    const config = { play_pause: 'space', rewind: 'f3', save: 'Ctrl+S' };
    expect(takenBy(config, 'rewind', 'ctrl+s')).toBe('save');
    expect(takenBy(config, 'save', 'ctrl+s')).toBeUndefined();
    expect(takenBy(config, 'rewind', 'shift+s')).toBeUndefined();
  });

  it('takes the editor’s readable bindings and the defaults for the rest, in the editor’s order', () => {
    expect(editorBindings({ save: 'ctrl+w', jump: 'j', rewind: 'ctrl+', forward: 'alt+f4' })).toEqual({
      play_pause: 'space',
      rewind: 'f3',
      forward: 'alt+f4',
      save: 'ctrl+w',
    });
    expect(Object.keys(editorBindings({}))).toEqual(['play_pause', 'rewind', 'forward', 'save']);
  });
});

describe('the server operations', () => {
  let calls: { path: string; method?: string; body?: string }[];
  let answer: unknown;

  beforeEach(() => {
    api.configure('http://host:8765/');
    calls = [];
    vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
      calls.push({ path, method: options?.method, body: options?.body });
      return answer;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  it('sends each to its path, with the editor name percent-encoded', async () => {
    answer = {};
    await getHotkeys('Ann & Bo/2');
    await updateHotkeys('Ann & Bo/2', { play_pause: 'space' });
    await getDefaultHotkeys();
    expect(calls).toEqual([
      { path: '/api/editor/hotkeys?editor_name=Ann%20%26%20Bo%2F2', method: undefined, body: undefined },
      {
        path: '/api/editor/hotkeys?editor_name=Ann%20%26%20Bo%2F2',
        method: 'PUT',
        body: '{"config":{"play_pause":"space"}}',
      },
      { path: '/api/editor/hotkeys/defaults', method: undefined, body: undefined },
    ]);
  });

  it('reads the bindings of the answer’s config, in the server’s order, without what is not text', async () => {
    answer = { editor_name: 'Ann', config: { save: 'ctrl+s', play_pause: 'space', bad: 3 }, is_default: false };
    expect(Object.entries(await getHotkeys('Ann'))).toEqual([
      ['save', 'ctrl+s'],
      ['play_pause', 'space'],
    ]);
    expect(Object.entries(await getDefaultHotkeys())).toEqual([
      ['save', 'ctrl+s'],
      ['play_pause', 'space'],
    ]);
    answer = 'junk';
    expect(await getHotkeys('Ann')).toEqual({});
  });
});
