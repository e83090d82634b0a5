// The segment editor's key bindings, which the server keeps per editor: the editor runs them,
// Settings changes them. A binding is words joined by "+", read without regard to case: the
// last is the key (the keyboard event's key value, "space" for the space bar), the others the
// modifiers ctrl, shift and alt that must be held.
import { api } from './api-client';
import { queryValue } from './query';
import { isRecord, readStringMap } from './records';

/** Action name → binding, in the order the bindings are tried. */
export type HotkeyConfig = Readonly<Record<string, string>>;

export interface EditorAction {
  action: string;
  /** How Settings names it. */
  label: string;
  /** How the editor's hint line names it. */
  hint: string;
}

export const EDITOR_ACTIONS: readonly EditorAction[] = [
  { action: 'play_pause', label: 'Play / Pause', hint: 'play/pause' },
  { action: 'rewind', label: 'Rewind 5 seconds', hint: 'rewind' },
  { action: 'forward', label: 'Forward 5 seconds', hint: 'forward' },
  { action: 'save', label: 'Save', hint: 'save' },
];

export const EDITOR_BINDINGS: HotkeyConfig = {
  play_pause: 'space',
  rewind: 'f3',
  forward: 'f4',
  save: 'ctrl+s',
};

export interface Binding {
  key: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
}

export function parseBinding(text: string): Binding {
  const lower = text.toLowerCase();
  // The plus key itself ends the text with a "+" of its own ("ctrl++").
  const plusKey = lower.endsWith('+') && (lower.length === 1 || lower.endsWith('++'));
  const words = (plusKey ? lower.slice(0, -1) : lower).split('+');
  const modifiers = plusKey ? words : words.slice(0, -1);
  return {
    key: plusKey ? '+' : words[words.length - 1],
    ctrl: modifiers.includes('ctrl'),
    shift: modifiers.includes('shift'),
    alt: modifiers.includes('alt'),
  };
}

/** The one way of writing a binding, so that two spellings of the same keys compare equal. */
export function bindingText({ key, ctrl, shift, alt }: Binding): string {
  return [ctrl && 'ctrl', shift && 'shift', alt && 'alt', key].filter(Boolean).join('+');
}

/** Whether two bindings name the same keys, however they are spelt. */
export function sameBinding(a: string, b: string): boolean {
  return bindingText(parseBinding(a)) === bindingText(parseBinding(b));
}

const NOT_KEYS = new Set(['control', 'shift', 'alt', 'altgraph', 'meta', 'os', 'capslock', 'dead', 'unidentified']);

/**
 * The binding a key press makes, or undefined while only modifiers are down (or for a key the
 * browser cannot name). Meta plays no part, as in the matcher.
 */
export function bindingOfEvent(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey'>) {
  const key = event.key === ' ' ? 'space' : event.key.toLowerCase();
  if (key === '' || NOT_KEYS.has(key) || key === 'process') return undefined;
  return bindingText({ key, ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey });
}

const KEY_NAMES: Record<string, string> = {
  arrowleft: 'Left',
  arrowright: 'Right',
  arrowup: 'Up',
  arrowdown: 'Down',
  pageup: 'PageUp',
  pagedown: 'PageDown',
};

/** A binding as people read it: "Ctrl+S", "Space", "F3". */
export function describeBinding(text: string): string {
  const { key, ctrl, shift, alt } = parseBinding(text);
  const name = KEY_NAMES[key] ?? (key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1));
  return [ctrl && 'Ctrl', shift && 'Shift', alt && 'Alt', name].filter(Boolean).join('+');
}

/** The action other than `action` that already has the keys of `text`, if any. */
export function takenBy(config: HotkeyConfig, action: string, text: string): string | undefined {
  return Object.keys(config).find((other) => other !== action && sameBinding(config[other], text));
}

/** The editor's bindings from a stored configuration: its keys where it has readable ones, else the defaults. */
export function editorBindings(config: HotkeyConfig): HotkeyConfig {
  const out: Record<string, string> = {};
  for (const { action } of EDITOR_ACTIONS) {
    const stored = config[action];
    out[action] = typeof stored === 'string' && parseBinding(stored).key !== '' ? stored : EDITOR_BINDINGS[action];
  }
  return out;
}

/** One editor's stored bindings (the defaults when the editor has stored none). */
export async function getHotkeys(editorName: string): Promise<HotkeyConfig> {
  const answer = await api.request(`/api/editor/hotkeys${queryValue('editor_name', editorName)}`);
  return readStringMap(isRecord(answer) ? answer.config : undefined);
}

export async function updateHotkeys(editorName: string, config: HotkeyConfig): Promise<void> {
  await api.request(`/api/editor/hotkeys${queryValue('editor_name', editorName)}`, {
    method: 'PUT',
    body: JSON.stringify({ config }),
  });
}

export async function getDefaultHotkeys(): Promise<HotkeyConfig> {
  const answer = await api.request('/api/editor/hotkeys/defaults');
  return readStringMap(isRecord(answer) ? answer.config : undefined);
}
