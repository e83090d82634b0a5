// One matching utterance: its document, text, speaker and times. The whole card opens the document.
import { Clock, FileText, User } from 'lucide-preact';
import { formatDuration } from '../../frame/format';
import type { SearchHit } from './types';

export function SearchHitCard({ hit, onOpen }: { hit: SearchHit; onOpen: () => void }) {
  return (
    <button
      type="button"
      data-testid="search-hit"
      class="w-full rounded-lg border border-surface-700 bg-surface-900 p-4 text-left hover:bg-surface-800/50"
      onClick={onOpen}
    >
      <div class="mb-2 flex items-center gap-2">
        <FileText size={16} class="shrink-0 text-primary-400" />
        <span class="truncate font-medium text-surface-100">{hit.document_name}</span>
        {hit.document_category && (
          <span class="rounded-full bg-surface-800 px-2 py-0.5 text-xs text-surface-400">{hit.document_category}</span>
        )}
      </div>
      <p class="text-sm text-surface-200">{hit.text}</p>
      <div class="mt-2 flex items-center gap-4 text-xs text-surface-500">
        <span class="flex items-center gap-1">
          <User size={12} />
          {hit.speaker}
        </span>
        <span class="flex items-center gap-1">
          <Clock size={12} />
          {`${formatDuration(hit.start)} - ${formatDuration(hit.end)}`}
        </span>
      </div>
    </button>
  );
}
