// The window-wide matcher that runs the segment editor's key bindings, and the bindings of one
// editor as the server keeps them.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  EDITOR_BINDINGS,
  editorBindings,
  getHotkeys,
  parseBinding,
  type Binding,
  type HotkeyConfig,
} from '../../../client/hotkeys';
import { useLive } from '../../../components/use-live';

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

const ACTIVATION_KEYS = new Set([' ', 'Enter']);

/**
 * Keys typed into a field belong to the field, except with Ctrl (so Ctrl+S saves from anywhere).
 * Space and Enter on a control the keyboard reached (a button, a link) press that control: a
 * keyboard user could not press it otherwise. After a click the focus is not shown there, and
 * the bindings keep those keys.
 */
function ownedByTarget(event: KeyboardEvent): boolean {
  if (event.ctrlKey) return false;
  const target = event.target;
  if (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement
  ) {
    return true;
  }
  return (
    ACTIVATION_KEYS.has(event.key) &&
    !event.altKey &&
    target instanceof HTMLElement &&
    target.matches('button, a[href], [role="button"], summary') &&
    target.matches(':focus-visible')
  );
}

export type HotkeyHandlers = Partial<Record<string, () => void>>;

export function useHotkeys(bindings: HotkeyConfig | undefined, handlers: HotkeyHandlers, enabled = true): void {
  // Handlers change every render; the listener runs whichever is registered when the key comes.
  const current = useRef(handlers);
  current.current = handlers;

  useEffect(() => {
    if (!enabled || !bindings) return;
    const parsed = Object.entries(bindings).map(([action, text]) => [action, parseBinding(text)] as const);
    const onKeyDown = (event: KeyboardEvent) => {
      if (ownedByTarget(event)) return;
      const hit = parsed.find(([, binding]) => matchesBinding(event, binding));
      if (!hit) return;
      event.preventDefault();
      current.current[hit[0]]?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [bindings, enabled]);
}

/**
 * The bindings of the editor named: the defaults at first and for an editor without a name, then
 * those the server keeps for them. A failed load leaves the defaults.
 */
export function useEditorBindings(editorName: string): HotkeyConfig {
  const [bindings, setBindings] = useState<HotkeyConfig>(EDITOR_BINDINGS);
  const live = useLive();
  useEffect(() => {
    if (editorName === '') return;
    const current = live.latest();
    getHotkeys(editorName).then(
      (config) => current() && setBindings(editorBindings(config)),
      (error: unknown) => console.warn('Failed to load hotkeys:', error),
    );
  }, [editorName, live]);
  return bindings;
}
