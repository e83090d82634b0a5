import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../client/api-client';
import { appStore, initialFields } from '../../store/app-store';
import { settle } from '../../test-support/render';
import { ShortcutsSection } from './shortcuts-section';

const ANN = '/api/editor/hotkeys?editor_name=Ann%20Lee';
const DEFAULTS = { play_pause: 'space', rewind: 'f3', forward: 'f4', save: 'ctrl+s' };

let stored: Record<string, string>;
let puts: unknown[];
let refusal: ApiError | null;

beforeEach(() => {
  appStore.setState({ ...initialFields(), editorName: 'Ann Lee' });
  stored = { ...DEFAULTS, save: 'alt+w', jump: 'j' };
  puts = [];
  refusal = null;
  vi.spyOn(api, 'request').mockImplementation(async (path, options) => {
    if (path === '/api/editor/hotkeys/defaults') return { config: DEFAULTS };
    if (path !== ANN) throw new ApiError('HTTP 404', 404);
    if (options?.method === 'PUT') {
      if (refusal) throw refusal;
      const { config } = JSON.parse(options.body!);
      puts.push(config);
      stored = config;
      return { config };
    }
    return { editor_name: 'Ann Lee', config: stored, is_default: false };
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  render(<ShortcutsSection />);
  await settle();
}

const rows = () =>
  screen.getAllByTestId('shortcut-row').map((row) => [row.querySelector('span')!.textContent, keysOf(row).textContent]);
const keysOf = (row: HTMLElement) => within(row).getAllByRole('button')[0];
const keys = (label: string) =>
  keysOf(screen.getAllByTestId('shortcut-row').find((r) => r.textContent!.includes(label))!);
const press = (el: HTMLElement, key: string, mods: KeyboardEventInit = {}) => fireEvent.keyDown(el, { key, ...mods });
const message = () => screen.getByTestId('shortcuts-message').textContent;

describe('keyboard shortcuts', () => {
  it('lists each action of the segment editor with the keys the editor keeps', async () => {
    await show();
    expect(rows()).toEqual([
      ['Play / Pause', 'Space'],
      ['Rewind 5 seconds', 'F3'],
      ['Forward 5 seconds', 'F4'],
      ['Save', 'Alt+W'],
    ]);
    expect(screen.getByRole('button', { name: 'Reset Save to Ctrl+S' })).toHaveProperty('disabled', false);
    expect(screen.getByRole('button', { name: 'Reset Rewind 5 seconds to F3' })).toHaveProperty('disabled', true);
  });

  it('records the combination pressed after a row is chosen, modifiers first, and saves it with the rest kept', async () => {
    await show();
    const rewind = keys('Rewind');
    fireEvent.click(rewind);
    expect(rewind.textContent).toBe('Press keys…');
    press(rewind, 'Control', { ctrlKey: true });
    expect(puts).toEqual([]);
    press(rewind, 'J', { ctrlKey: true, shiftKey: true });
    await settle();
    expect(puts).toEqual([{ ...DEFAULTS, save: 'alt+w', jump: 'j', rewind: 'ctrl+shift+j' }]);
    expect(keys('Rewind').textContent).toBe('Ctrl+Shift+J');
    expect(message()).toBe('Saved');
  });

  it.each([
    ['F3, which Rewind has', 'Forward', { key: 'F3' }, 'F3 is already used by Rewind 5 seconds', 'F4'],
    ['Alt+W, which Save has', 'Play / Pause', { key: 'w', altKey: true }, 'Alt+W is already used by Save', 'Space'],
  ])('refuses %s, saying by which action', async (_, label, event, said, kept) => {
    await show();
    fireEvent.click(keys(label));
    press(keys(label), event.key, event);
    await settle();
    expect(puts).toEqual([]);
    expect(message()).toBe(said);
    expect(keys(label).textContent).toBe(kept);
  });

  it('keeps the keys when Escape is pressed or the focus moves on', async () => {
    await show();
    const forward = keys('Forward');
    fireEvent.click(forward);
    press(forward, 'Escape');
    expect(forward.textContent).toBe('F4');
    fireEvent.click(forward);
    press(forward, 'Tab');
    fireEvent.blur(forward);
    expect(forward.textContent).toBe('F4');
    press(forward, 'k');
    await settle();
    expect(puts).toEqual([]);
  });

  it('resets one action, then all, to the server’s defaults', async () => {
    stored = { ...DEFAULTS, rewind: 'f7', save: 'alt+w', jump: 'j' };
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Reset Save to Ctrl+S' }));
    await settle();
    expect(puts.at(-1)).toEqual({ ...DEFAULTS, rewind: 'f7', jump: 'j' });
    fireEvent.click(screen.getByRole('button', { name: 'Reset All to Defaults' }));
    await settle();
    expect(puts.at(-1)).toEqual({ ...DEFAULTS, jump: 'j' });
    expect(rows().map(([, shown]) => shown)).toEqual(['Space', 'F3', 'F4', 'Ctrl+S']);
    expect(screen.getByRole('button', { name: 'Reset All to Defaults' })).toHaveProperty('disabled', true);
  });

  it('shows a refused save with the server’s reason and keeps the old keys', async () => {
    refusal = new ApiError('config.rewind must be a key binding such as "ctrl+s"', 400);
    await show();
    fireEvent.click(keys('Rewind'));
    press(keys('Rewind'), 'F9');
    await settle();
    expect(message()).toBe('config.rewind must be a key binding such as "ctrl+s"');
    expect(keys('Rewind').textContent).toBe('F3');
  });

  it('without an editor name asks for one and changes nothing', async () => {
    appStore.setState({ editorName: '' });
    await show();
    expect(screen.getByText(/Enter your name on the Editorial page/)).toBeTruthy();
    expect(rows().map(([, shown]) => shown)).toEqual(['Space', 'F3', 'F4', 'Ctrl+S']);
    expect(screen.getAllByRole('button').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
  });
});
