// The transcript being corrected: its count and when it was last saved, the rows, and the add button.
import { Plus } from 'lucide-preact';
import type { EditorRow } from './rows';
import { TranscriptRow, type RowActions } from './transcript-row';

interface TranscriptCardProps {
  rows: readonly EditorRow[];
  readOnly: boolean;
  /** When the rows last reached the server (ms since the epoch), or null. */
  lastSaved: number | null;
  actions: RowActions;
  onAdd: () => void;
}

export function TranscriptCard({ rows, readOnly, lastSaved, actions, onAdd }: TranscriptCardProps) {
  return (
    <section
      class="flex max-h-[70vh] min-h-0 flex-col rounded-xl border border-surface-700 bg-surface-900"
      aria-label="Transcript"
    >
      <div class="flex items-center justify-between border-b border-surface-700 px-4 py-2.5 text-sm">
        <span class="font-medium text-surface-200">{`Transcript (${rows.length} segments)`}</span>
        {lastSaved !== null && (
          // Redrawn with the view (the video's time updates keep it current); no timer of its own.
          <span class="text-xs text-surface-400" data-testid="saved-ago">
            {`Saved ${Math.round((Date.now() - lastSaved) / 1000)}s ago`}
          </span>
        )}
      </div>
      <div class="min-h-0 flex-1 space-y-2 overflow-y-auto p-3">
        {/* A list, so that a screen reader says how many rows there are and which one it is in; the
            role is named, as WebKit takes a list drawn without markers for no list. */}
        <ol class="space-y-2" role="list" aria-label="Transcript rows">
          {rows.map((row) => (
            <li key={row.key}>
              <TranscriptRow row={row} readOnly={readOnly} actions={actions} />
            </li>
          ))}
        </ol>
        {!readOnly && (
          <button
            type="button"
            class="flex w-full items-center justify-center gap-2 rounded-lg border border-dashed border-surface-600 py-2 text-sm text-surface-400 hover:border-primary-500 hover:text-primary-400"
            onClick={onAdd}
          >
            <Plus size={16} />
            Add Segment
          </button>
        )}
      </div>
    </section>
  );
}
