// The meeting's transcript beside its video: the row under the playback time is highlighted and
// kept in sight, unless the reader has just scrolled the panel themselves.
import { memo } from '../../components/memo';
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
import { formatDuration } from '../../frame/format';
import type { TranscriptSegment } from '../../client/transcript';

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

/**
 * Rows go into the page in runs of this many, and a run is drawn again only when the highlight
 * enters or leaves it, so that a new highlight touches two runs rather than every row.
 */
const RUN = 25;

/** Keys that scroll the panel when the focus is inside it. */
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);

const Run = memo(function Run({
  segments,
  first,
  active,
  onSeek,
}: {
  segments: readonly TranscriptSegment[];
  first: number;
  /** Index of the highlighted row within the run, -1 when it is elsewhere. */
  active: number;
  onSeek: (time: number) => void;
}) {
  return (
    <div>
      {segments.map((segment, k) => (
        <Row key={first + k} segment={segment} active={k === active} onSeek={onSeek} />
      ))}
    </div>
  );
});

export const ArchiveTranscript = memo(function ArchiveTranscript({ segments, active, onSeek }: ArchiveTranscriptProps) {
  const panel = useRef<HTMLDivElement>(null);
  const runs = useRef<HTMLDivElement>(null);
  const lastUserScroll = useRef(-Infinity);
  // The reader's own scrolling is told by wheel, touch, keys and scroll bar: scroll events come
  // from the follow's own scrolling too, and from the browser keeping the content in place.
  const userScrolled = () => {
    lastUserScroll.current = performance.now();
  };
  const grouped = useMemo(() => {
    const out: TranscriptSegment[][] = [];
    for (let i = 0; i < segments.length; i += RUN) out.push(segments.slice(i, i + RUN));
    return out;
  }, [segments]);

  // Before the paint, so that the highlight and the scroll that shows it land in one frame.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || active < 0 || performance.now() - lastUserScroll.current < FOLLOW_PAUSE_MS) return;
    const row = runs.current?.children[Math.floor(active / RUN)]?.children[active % RUN] as HTMLElement | undefined;
    if (!row) return;
    // Within the panel's scrolled content, measured on screen: offsets would depend on which
    // ancestor is the row's offset parent.
    const box = row.getBoundingClientRect();
    const top = box.top - el.getBoundingClientRect().top - el.clientTop + el.scrollTop;
    const bottom = top + box.height;
    let target = el.scrollTop;
    if (top < el.scrollTop) target = top;
    else if (bottom > el.scrollTop + el.clientHeight) target = bottom - el.clientHeight;
    if (target !== el.scrollTop) el.scrollTop = target;
  }, [active]);

  return (
    <div
      ref={panel}
      data-testid="archive-transcript"
      class="relative mt-4 max-h-96 overflow-y-auto rounded-lg border border-surface-700 bg-surface-900 p-3"
      onWheel={userScrolled}
      onTouchMove={userScrolled}
      onKeyDown={(e) => {
        if (SCROLL_KEYS.has(e.key)) userScrolled();
      }}
      onPointerDown={(e) => {
        // On the panel itself, that is its scroll bar, not on a row.
        if (e.target === e.currentTarget) userScrolled();
      }}
    >
      <h2 class="mb-2 font-medium text-surface-100">Transcript</h2>
      <div ref={runs}>
        {grouped.map((run, r) => {
          const first = r * RUN;
          const inside = active >= first && active < first + RUN ? active - first : -1;
          return <Run key={first} segments={run} first={first} active={inside} onSeek={onSeek} />;
        })}
      </div>
    </div>
  );
});
