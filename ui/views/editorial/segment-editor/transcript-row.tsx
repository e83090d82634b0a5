// One utterance being corrected: its speaker, its times (which seek the player), its text, and
// the split and delete buttons that show while the pointer is over it.
import { Scissors, Trash2 } from 'lucide-preact';
import { memo } from '../../../components/memo';
import { formatDuration } from '../../../frame/format';
import type { TranscriptSegment } from '../../../client/transcript';
import { NameEverywhere } from './name-everywhere';
import type { EditorRow } from './rows';

export interface RowActions {
  change: (key: number, change: Partial<TranscriptSegment>) => void;
  split: (key: number) => void;
  remove: (key: number) => void;
  seek: (seconds: number) => void;
  /** Gives the voice shown as `heard` the name throughout the document (rejects with the reason). */
  nameEverywhere: (heard: string, name: string, enroll: boolean) => Promise<void>;
}

interface TranscriptRowProps {
  row: EditorRow;
  readOnly: boolean;
  actions: RowActions;
}

const TIME = 'font-mono text-xs text-surface-500 hover:text-primary-400';
const ROW_BUTTON = 'rounded p-1 text-surface-400 hover:bg-surface-700 hover:text-surface-100';

// Memoised: typing into one row redraws that row only, however long the transcript.
export const TranscriptRow = memo(function TranscriptRow({ row, readOnly, actions }: TranscriptRowProps) {
  const { key, segment, heard } = row;
  const typed = segment.speaker.trim();
  // A label typed over may be meant for the voice in every segment, or for this row only.
  const renamedVoice = !readOnly && heard && typed !== '' && typed !== heard ? heard : undefined;
  return (
    <div class="group rounded-lg bg-surface-800/60 p-2" data-testid="transcript-row">
      <div class="mb-1 flex items-center gap-2">
        <input
          type="text"
          aria-label="Speaker"
          class="w-32 rounded border border-transparent bg-transparent px-1 text-sm font-medium text-primary-400 focus:border-surface-600 focus:outline-none disabled:opacity-50"
          value={segment.speaker}
          disabled={readOnly}
          onInput={(e) => actions.change(key, { speaker: e.currentTarget.value })}
        />
        <button type="button" class={TIME} onClick={() => actions.seek(segment.start)}>
          {formatDuration(segment.start)}
        </button>
        <span class="text-xs text-surface-600">-</span>
        <button type="button" class={TIME} onClick={() => actions.seek(segment.end)}>
          {formatDuration(segment.end)}
        </button>
        {!readOnly && (
          <div class="ml-auto flex gap-1 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
            <button
              type="button"
              title="Split segment"
              aria-label="Split segment"
              class={ROW_BUTTON}
              onClick={() => actions.split(key)}
            >
              <Scissors size={14} />
            </button>
            <button
              type="button"
              title="Delete segment"
              aria-label="Delete segment"
              class={`${ROW_BUTTON} hover:text-red-400`}
              onClick={() => actions.remove(key)}
            >
              <Trash2 size={14} />
            </button>
          </div>
        )}
      </div>
      {renamedVoice !== undefined && (
        <NameEverywhere heard={renamedVoice} name={typed} onApply={actions.nameEverywhere} />
      )}
      <textarea
        aria-label="Text"
        rows={2}
        class="w-full resize-none rounded border border-surface-700 bg-surface-900 px-2 py-1 text-sm text-surface-200 focus:border-primary-500 focus:outline-none disabled:opacity-50"
        value={segment.text}
        disabled={readOnly}
        onInput={(e) => actions.change(key, { text: e.currentTarget.value })}
      />
    </div>
  );
});
