// Keyboard bindings of the segment editor and the window-wide matcher that runs them.
import { useEffect, useRef } from 'preact/hooks';

/** Action → binding, tried in the map's order. */
export type BindingMap = Readonly<Record<string, string>>;

export const EDITOR_BINDINGS: BindingMap = {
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
  const words = text.toLowerCase().split('+');
  return {
    key: words[words.length - 1],
    ctrl: words.includes('ctrl'),
    shift: words.includes('shift'),
    alt: words.includes('alt'),
  };
}

type KeyInfo = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'shiftKey' | 'altKey'>;

/** Modifiers the binding does not name must not be held; Meta is not looked at. */
export function matchesBinding(event: KeyInfo, binding: Binding): boolean {
  const key = event.key === ' ' ? 'space' : event.key.toLowerCase();
  return (
    key === binding.key &&
    event.ctrlKey === binding.ctrl &&
    event.shiftKey === binding.shift &&
    event.altKey === binding.alt
  );
}

/** Keys typed into a field belong to the field, except with Ctrl (so Ctrl+S saves from anywhere). */
function ownedByField(event: KeyboardEvent): boolean {
  if (event.ctrlKey) return false;
  const target = event.target;
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
  );
}

export type HotkeyHandlers = Partial<Record<string, () => void>>;

export function useHotkeys(bindings: BindingMap | undefined, handlers: HotkeyHandlers, enabled = true): void {
  // Handlers change every render; the listener runs whichever is registered when the key comes.
  const current = useRef(handlers);
  current.current = handlers;

  useEffect(() => {
    if (!enabled || !bindings) return;
    const parsed = Object.entries(bindings).map(([action, text]) => [action, parseBinding(text)] as const);
    const onKeyDown = (event: KeyboardEvent) => {
      if (ownedByField(event)) return;
      const hit = parsed.find(([, binding]) => matchesBinding(event, binding));
      if (!hit) return;
      event.preventDefault();
      current.current[hit[0]]?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [bindings, enabled]);
}
