// The state of the keyboard shortcuts section: the segment editor's bindings of one editor as the
// server keeps them, the defaults they reset to, and each change saved at once.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorMessage } from '../../client/api-client';
import { useLive } from '../../components/use-live';
import {
  EDITOR_ACTIONS,
  EDITOR_BINDINGS,
  describeBinding,
  editorBindings,
  getDefaultHotkeys,
  getHotkeys,
  takenBy,
  updateHotkeys,
  type HotkeyConfig,
} from '../../client/hotkeys';
import { MESSAGE_MS } from './use-watch-config';

export interface ShortcutsState {
  /** False until the editor's bindings have been asked for (and always without a name). */
  loaded: boolean;
  /** The editor's bindings of the segment editor's actions. */
  bindings: HotkeyConfig;
  defaults: HotkeyConfig;
  saving: boolean;
  message: { kind: 'ok' | 'err'; text: string } | null;
  /** Gives `action` the keys of `binding`, unless another action has them. */
  change: (action: string, binding: string) => void;
  reset: (action: string) => void;
  resetAll: () => void;
}

const labelOf = (action: string) => EDITOR_ACTIONS.find((a) => a.action === action)?.label ?? action;

export function useShortcuts(editorName: string): ShortcutsState {
  // The whole stored record: bindings of actions this page does not know are sent back as they were.
  const [stored, setStored] = useState<HotkeyConfig | null>(null);
  const [defaults, setDefaults] = useState<HotkeyConfig>(EDITOR_BINDINGS);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<ShortcutsState['message']>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const live = useLive();

  useEffect(() => {
    const current = live.latest();
    setStored(null);
    setMessage(null);
    if (editorName !== '') {
      getHotkeys(editorName).then(
        (config) => current() && setStored(config),
        (error: unknown) => {
          if (!current()) return;
          setStored({});
          setMessage({ kind: 'err', text: `Could not load your shortcuts: ${errorMessage(error) || 'no answer'}` });
        },
      );
    }
    getDefaultHotkeys().then(
      (config) => current() && setDefaults(editorBindings(config)),
      (error: unknown) => console.warn('Failed to load the default hotkeys:', error),
    );
    return () => clearTimeout(timer.current);
  }, [editorName, live]);

  const bindings = editorBindings(stored ?? {});

  const say = (next: ShortcutsState['message']) => {
    clearTimeout(timer.current);
    setMessage(next);
    if (next?.kind === 'ok') timer.current = setTimeout(() => setMessage(null), MESSAGE_MS);
  };

  const save = async (next: HotkeyConfig) => {
    if (stored === null || saving) return;
    setSaving(true);
    say(null);
    try {
      await updateHotkeys(editorName, next);
      if (!live()) return;
      setStored(next);
      say({ kind: 'ok', text: 'Saved' });
    } catch (error) {
      if (live()) say({ kind: 'err', text: errorMessage(error) || 'Save failed' });
    } finally {
      if (live()) setSaving(false);
    }
  };

  const change = (action: string, binding: string) => {
    const other = takenBy(bindings, action, binding);
    if (other !== undefined) {
      say({ kind: 'err', text: `${describeBinding(binding)} is already used by ${labelOf(other)}` });
      return;
    }
    void save({ ...stored, ...bindings, [action]: binding });
  };

  return {
    loaded: stored !== null,
    bindings,
    defaults,
    saving,
    message,
    change,
    reset: (action) => change(action, defaults[action]),
    resetAll: () => void save({ ...stored, ...defaults }),
  };
}
