// The segment editor's keys of the editor named on the Editorial page: choose an action's keys to
// record new ones, reset one or all to the defaults. Each change is saved on the server at once.
import { Keyboard, RotateCcw } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { EDITOR_ACTIONS, bindingOfEvent, describeBinding, sameBinding } from '../../client/hotkeys';
import { useAppStore } from '../../store/app-store';
import { useShortcuts } from './use-shortcuts';

const KEYS =
  'min-w-28 rounded-md border border-surface-600 bg-surface-800 px-3 py-1 font-mono text-sm text-surface-100 hover:border-surface-500 disabled:opacity-50';
const RESET =
  'flex items-center gap-1 rounded-md px-2 py-1 text-xs text-surface-400 hover:bg-surface-800 hover:text-surface-200 disabled:opacity-40';

export function ShortcutsSection() {
  const editorName = useAppStore((s) => s.editorName);
  const { loaded, bindings, defaults, saving, message, change, reset, resetAll } = useShortcuts(editorName);
  // The action whose new keys the next key press gives.
  const [recording, setRecording] = useState<string | null>(null);
  const usable = loaded && !saving;
  const changed = EDITOR_ACTIONS.some(({ action }) => !sameBinding(bindings[action], defaults[action]));

  const onKeyDown = (action: string, event: KeyboardEvent) => {
    if (recording !== action || event.key === 'Tab') return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') return setRecording(null);
    const binding = bindingOfEvent(event);
    // Modifiers alone: the key that completes the combination is still to come.
    if (binding === undefined) return;
    setRecording(null);
    change(action, binding);
  };

  return (
    <div class="flex flex-col gap-3">
      <p class="text-sm text-surface-400">
        {editorName === ''
          ? 'Shortcuts are kept for each editor. Enter your name on the Editorial page to choose your own.'
          : `The segment editor's keys, kept on the server for ${editorName}. Choose an action's keys, then press the new ones.`}
      </p>
      <ul class="divide-y divide-surface-700" role="list" aria-label="Segment editor shortcuts">
        {EDITOR_ACTIONS.map(({ action, label }) => {
          const keys = describeBinding(bindings[action]);
          const listening = recording === action;
          return (
            <li key={action} class="flex items-center gap-3 py-2" data-testid="shortcut-row">
              <Keyboard size={16} class="shrink-0 text-surface-400" />
              <span class="min-w-0 flex-1 text-sm text-surface-200">{label}</span>
              <button
                type="button"
                class={`${KEYS} ${listening ? 'border-primary-500 text-primary-300' : ''}`}
                aria-label={`${label}: ${listening ? `Press keys… (Escape keeps ${keys})` : keys}`}
                aria-pressed={listening}
                disabled={!usable}
                onClick={() => setRecording(listening ? null : action)}
                onKeyDown={(e) => onKeyDown(action, e)}
                onBlur={() => listening && setRecording(null)}
              >
                {listening ? 'Press keys…' : keys}
              </button>
              <button
                type="button"
                class={RESET}
                aria-label={`Reset ${label} to ${describeBinding(defaults[action])}`}
                disabled={!usable || sameBinding(bindings[action], defaults[action])}
                onClick={() => reset(action)}
              >
                <RotateCcw size={12} />
                Reset
              </button>
            </li>
          );
        })}
      </ul>
      <div class="flex items-center gap-3">
        <button
          type="button"
          class="rounded-lg border border-surface-600 px-3 py-1.5 text-sm text-surface-200 hover:bg-surface-800 disabled:opacity-50"
          disabled={!usable || !changed}
          onClick={resetAll}
        >
          Reset All to Defaults
        </button>
        <span
          role="status"
          class={`text-sm ${message?.kind === 'err' ? 'text-red-400' : 'text-emerald-400'}`}
          data-testid="shortcuts-message"
        >
          {message?.text ?? ''}
        </span>
      </div>
    </div>
  );
}
