// The segment's video (or word that it has none), what sits under it in its card, the waveform
// strip and the transport bar.
import type { ComponentChildren } from 'preact';
import type { HotkeyConfig } from '../../../client/hotkeys';
import { segmentVideoUrl, type Peak } from '../api';
import type { Player } from '../player/player';
import { TransportBar } from '../player/transport-bar';
import { WaveformStrip } from '../player/waveform';
import type { EditorialSegment } from '../types';

interface PlayerColumnProps {
  segment: EditorialSegment;
  player: Player;
  peaks: readonly Peak[];
  /** The keys in use, which the transport bar's tooltips name. */
  bindings: HotkeyConfig;
  /** Drawn inside the video's card, under the video. */
  belowVideo?: ComponentChildren;
}

export function PlayerColumn({ segment, player, peaks, bindings, belowVideo }: PlayerColumnProps) {
  return (
    <div class="flex min-w-0 flex-col gap-3">
      <div class="overflow-hidden rounded-xl border border-surface-700 bg-surface-900">
        {segment.has_video ? (
          <video
            ref={player.attach}
            src={segmentVideoUrl(segment.id)}
            class="aspect-video w-full bg-black"
            aria-label={`Video of ${segment.original_filename}`}
            preload="metadata"
          >
            Your browser does not support the video tag.
          </video>
        ) : (
          <div class="flex aspect-video w-full items-center justify-center bg-surface-950 text-sm text-surface-500">
            No video available
          </div>
        )}
        {belowVideo !== undefined && <div class="p-3">{belowVideo}</div>}
      </div>
      {peaks.length > 0 && player.duration > 0 && (
        <WaveformStrip peaks={peaks} currentTime={player.currentTime} duration={player.duration} onSeek={player.seek} />
      )}
      <TransportBar
        playing={player.playing}
        speed={player.speed}
        bindings={bindings}
        onTogglePlay={player.togglePlay}
        onRewind={player.rewind}
        onForward={player.forward}
        onSpeed={player.setSpeed}
      />
    </div>
  );
}
