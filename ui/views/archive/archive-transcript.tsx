// The meeting's transcript beside its video: the row under the playback time is highlighted and
// kept in sight, unless the reader has just scrolled the panel themselves.
import { memo } from 'preact/compat';
import { useEffect, useRef } from 'preact/hooks';
import { formatDuration } from '../../frame/format';
import type { TranscriptSegment } from '../transcription/types';

/** How long the panel leaves the reader's own scrolling alone before following playback again. */
export const FOLLOW_PAUSE_MS = 4000;

interface ArchiveTranscriptProps {
  segments: readonly TranscriptSegment[];
  active: number;
  onSeek: (time: number) => void;
}

const Row = memo(function Row({
  segment,
  active,
  onSeek,
}: {
  segment: TranscriptSegment;
  active: boolean;
  onSeek: (time: number) => void;
}) {
  return (
    <button
      type="button"
      data-testid="archive-transcript-row"
      aria-current={active ? 'true' : undefined}
      class={`flex w-full gap-2 rounded px-2 py-1 text-left text-sm ${
        active ? 'bg-primary-600/20 text-primary-300' : 'text-surface-200 hover:bg-surface-800/50'
      }`}
      onClick={() => onSeek(segment.start)}
    >
      <span class="shrink-0 font-mono text-xs leading-5 text-surface-500">{formatDuration(segment.start)}</span>
      <span class="shrink-0 text-primary-400">{`[${segment.speaker}]`}</span>
      <span class="min-w-0">{segment.text}</span>
    </button>
  );
});

export const ArchiveTranscript = memo(function ArchiveTranscript({ segments, active, onSeek }: ArchiveTranscriptProps) {
  const panel = useRef<HTMLDivElement>(null);
  const lastUserScroll = useRef(-Infinity);
  const ownScroll = useRef(false);

  useEffect(() => {
    const el = panel.current;
    if (!el || active < 0 || performance.now() - lastUserScroll.current < FOLLOW_PAUSE_MS) return;
    const row = el.querySelectorAll<HTMLElement>('[data-testid="archive-transcript-row"]')[active];
    if (!row) return;
    const top = row.offsetTop - el.offsetTop;
    const bottom = top + row.offsetHeight;
    let target = el.scrollTop;
    if (top < el.scrollTop) target = top;
    else if (bottom > el.scrollTop + el.clientHeight) target = bottom - el.clientHeight;
    if (target !== el.scrollTop) {
      ownScroll.current = true;
      el.scrollTop = target;
    }
  }, [active]);

  return (
    <div
      ref={panel}
      data-testid="archive-transcript"
      class="relative mt-4 max-h-96 overflow-y-auto rounded-lg border border-surface-700 bg-surface-900 p-3"
      onScroll={() => {
        if (ownScroll.current) ownScroll.current = false;
        else lastUserScroll.current = performance.now();
      }}
    >
      <h2 class="mb-2 font-medium text-surface-100">Transcript</h2>
      {segments.map((segment, i) => (
        <Row key={i} segment={segment} active={i === active} onSeek={onSeek} />
      ))}
    </div>
  );
});
