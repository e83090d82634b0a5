// One segment of the workspace: position, file, status badge, claimer, and what the editor may do.
import { Eye, Hand } from 'lucide-preact';
import { SegmentBadge } from './status';
import type { EditorialSegment } from './types';

/** Which buttons a segment offers this editor, in the order they are drawn. */
export function segmentActions(segment: EditorialSegment, editorName: string) {
  const nameSet = editorName.trim() !== '';
  const held = segment.status === 'claimed' || segment.status === 'in_review';
  const mine = nameSet && held && segment.claimed_by === editorName;
  return {
    grab: segment.status === 'available' && nameSet,
    review: mine,
    release: mine,
    view: segment.status === 'reviewed',
  };
}

interface SegmentRowProps {
  segment: EditorialSegment;
  editorName: string;
  onGrab: (segment: EditorialSegment) => void;
  onRelease: (segment: EditorialSegment) => void;
  onOpen: (segment: EditorialSegment) => void;
}

const BUTTON = 'flex shrink-0 items-center gap-1 rounded-lg px-3 py-1 text-xs font-medium transition-colors';

export function SegmentRow({ segment, editorName, onGrab, onRelease, onOpen }: SegmentRowProps) {
  const actions = segmentActions(segment, editorName);
  const failure = segment.status === 'failed' ? segment.error : '';
  return (
    <div
      class="flex items-center gap-3 rounded-xl border border-surface-700 bg-surface-900 px-4 py-2.5"
      data-testid="segment-row"
      data-status={segment.status}
    >
      <span class="w-8 shrink-0 text-right font-mono text-sm tabular-nums text-surface-500">
        {segment.segment_index + 1}
      </span>
      <span class="min-w-0 flex-1" title={segment.original_filename}>
        <span class="block truncate text-sm text-surface-200">{segment.original_filename}</span>
        {failure !== '' && (
          <span class="block truncate text-xs text-red-400" data-testid="segment-error" title={failure}>
            {failure}
          </span>
        )}
      </span>
      <SegmentBadge status={segment.status} />
      {segment.claimed_by !== '' && (
        <span class="max-w-40 shrink-0 truncate text-xs text-surface-400" data-testid="segment-claimer">
          {segment.claimed_by}
        </span>
      )}
      {actions.grab && (
        <button
          type="button"
          class={`${BUTTON} bg-emerald-600 text-white hover:bg-emerald-500`}
          onClick={() => onGrab(segment)}
        >
          <Hand size={14} />
          Grab
        </button>
      )}
      {actions.review && (
        <button
          type="button"
          class={`${BUTTON} bg-primary-600 text-white hover:bg-primary-700`}
          onClick={() => onOpen(segment)}
        >
          <Eye size={14} />
          Review
        </button>
      )}
      {actions.release && (
        <button
          type="button"
          class={`${BUTTON} bg-surface-700 text-surface-200 hover:bg-surface-600`}
          onClick={() => onRelease(segment)}
        >
          Release
        </button>
      )}
      {actions.view && (
        <button
          type="button"
          class={`${BUTTON} bg-surface-700 text-surface-200 hover:bg-surface-600`}
          onClick={() => onOpen(segment)}
        >
          <Eye size={14} />
          View
        </button>
      )}
    </div>
  );
}
