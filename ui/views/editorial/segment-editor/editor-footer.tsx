// Whether the edits are on the server, the keys, and the Save and Submit Review buttons.
import { CircleCheck, LoaderCircle, Save } from 'lucide-preact';
import { EDITOR_ACTIONS, describeBinding, type HotkeyConfig } from '../../../client/hotkeys';
import type { SaveFailure } from './use-review-edits';

interface EditorFooterProps {
  dirty: boolean;
  everSaved: boolean;
  failure: SaveFailure | null;
  saving: boolean;
  submitting: boolean;
  /** The keys in use, which the hint line names. */
  bindings: HotkeyConfig;
  onSave: () => void;
  onSubmit: () => void;
}

const BUTTON =
  'flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-50';

/** "Space=play/pause | F3=rewind | F4=forward | Ctrl+S=save" for the default keys. */
export function hintLine(bindings: HotkeyConfig): string {
  return EDITOR_ACTIONS.map(({ action, hint }) => `${describeBinding(bindings[action] ?? '')}=${hint}`).join(' | ');
}

export function EditorFooter(props: EditorFooterProps) {
  const { dirty, everSaved, failure, saving, submitting, onSave, onSubmit } = props;
  return (
    <footer class="mt-4 flex flex-wrap items-center gap-4 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3">
      <div class="min-w-0 flex-1 text-xs">
        <div class="flex flex-wrap items-center gap-x-4 gap-y-1">
          {dirty && <span class="text-yellow-400">Unsaved changes</span>}
          {!dirty && everSaved && <span class="text-emerald-400">All changes saved</span>}
          <span class="text-surface-500" data-testid="key-hint">
            {hintLine(props.bindings)}
          </span>
        </div>
        {failure !== null && (
          <p class="mt-1 break-words text-red-400" role="status" data-testid="save-failure">
            {failure.retrying ? `Not saved — will retry: ${failure.reason}` : `Not saved: ${failure.reason}`}
          </p>
        )}
      </div>
      <div class="flex shrink-0 gap-2">
        <button
          type="button"
          class={`${BUTTON} bg-surface-700 text-surface-100 hover:bg-surface-600`}
          disabled={saving || !dirty}
          onClick={onSave}
        >
          {saving ? <LoaderCircle size={16} class="animate-spin" /> : <Save size={16} />}
          Save
        </button>
        <button
          type="button"
          class={`${BUTTON} bg-primary-600 text-white hover:bg-primary-700`}
          disabled={submitting}
          onClick={onSubmit}
        >
          {submitting ? <LoaderCircle size={16} class="animate-spin" /> : <CircleCheck size={16} />}
          Submit Review
        </button>
      </div>
    </footer>
  );
}
