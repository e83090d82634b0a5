// The transcript's rows, windowed: a result of ten thousand utterances draws only what is near view.
import { memo } from '../../components/memo';
import { VirtualList } from '../../components/virtual-list';
import { displayName } from './transcript-text';
import type { TranscriptSegment } from '../../client/transcript';
import { formatTimestamp, nonNegative, speakerColor } from '../../frame/format';

export type SpeakerColour = ReturnType<typeof speakerColor>;

/** speakerColor looked up once per label instead of once per row. */
export interface SpeakerPalette {
  of: (label: string) => SpeakerColour;
}

export function makePalette(speakers: readonly string[]): SpeakerPalette {
  const cache = new Map<string, SpeakerColour>();
  return {
    of(label) {
      let colour = cache.get(label);
      if (colour === undefined) {
        colour = speakerColor(label, speakers as string[]);
        cache.set(label, colour);
      }
      return colour;
    },
  };
}

interface SegmentRowProps {
  segment: TranscriptSegment;
  names: Readonly<Record<string, string>>;
  palette: SpeakerPalette;
}

/** Drawn again only when its own props change: the list draws its window again as it measures and scrolls. */
export const SegmentRow = memo(function SegmentRow({ segment, names, palette }: SegmentRowProps) {
  const label = segment.speaker;
  const colour = palette.of(label);
  return (
    <div class="flex gap-3 rounded-lg px-2 py-1.5 hover:bg-surface-900/50" data-testid="segment-row">
      <span class="w-24 shrink-0 pt-0.5 font-mono text-xs text-surface-500">
        {formatTimestamp(nonNegative(segment.start))}
      </span>
      <span
        class="h-fit shrink-0 rounded-full border px-2 py-0.5 text-xs font-medium"
        style={{ background: colour.background, color: colour.text, borderColor: colour.border }}
      >
        {displayName(label, names)}
      </span>
      <p class="min-w-0 flex-1 break-words text-sm text-surface-200">{segment.text}</p>
    </div>
  );
});

const position = (i: number) => i;

interface TranscriptBodyProps {
  segments: readonly TranscriptSegment[];
  /** Positions of the segments that pass the filter. */
  shown: readonly number[];
  names: Readonly<Record<string, string>>;
  palette: SpeakerPalette;
}

export function TranscriptBody({ segments, shown, names, palette }: TranscriptBodyProps) {
  return (
    <VirtualList
      items={shown}
      itemKey={position}
      estimate={36}
      testId="transcript-rows"
      renderItem={(i) => <SegmentRow segment={segments[i]} names={names} palette={palette} />}
    />
  );
}
