// The player's controls: the video itself shows none.
import { FastForward, Pause, Play, Rewind, SkipBack, SkipForward } from 'lucide-preact';
import { EDITOR_BINDINGS, describeBinding, type HotkeyConfig } from '../../../client/hotkeys';
import { IconButton } from '../../../components/icon-button';
import { SPEEDS } from './player';

export interface TransportBarProps {
  playing: boolean;
  speed: number;
  speeds?: readonly number[];
  /** The keys in use, named in the tooltips. */
  bindings?: HotkeyConfig;
  onTogglePlay: () => void;
  onRewind: (seconds: number) => void;
  onForward: (seconds: number) => void;
  onSpeed: (v: number) => void;
}

export function TransportBar({
  playing,
  speed,
  speeds = SPEEDS,
  bindings = EDITOR_BINDINGS,
  onTogglePlay,
  onRewind,
  onForward,
  onSpeed,
}: TransportBarProps) {
  const keys = (action: string) => describeBinding(bindings[action] ?? EDITOR_BINDINGS[action]);
  return (
    <div class="flex items-center gap-1 rounded-lg bg-surface-900 px-3 py-2" data-testid="transport-bar">
      <IconButton title={`Rewind 5s (${keys('rewind')})`} onClick={() => onRewind(5)}>
        <Rewind size={18} />
      </IconButton>
      <IconButton title="Rewind 1s" onClick={() => onRewind(1)}>
        <SkipBack size={18} />
      </IconButton>
      <IconButton
        title={`Play/Pause (${keys('play_pause')})`}
        class="mx-1 rounded-full bg-primary-600 p-3 text-white hover:bg-primary-700"
        onClick={onTogglePlay}
      >
        {playing ? <Pause size={20} /> : <Play size={20} />}
      </IconButton>
      <IconButton title="Forward 1s" onClick={() => onForward(1)}>
        <SkipForward size={18} />
      </IconButton>
      <IconButton title={`Forward 5s (${keys('forward')})`} onClick={() => onForward(5)}>
        <FastForward size={18} />
      </IconButton>
      <select
        aria-label="Playback speed"
        // May shrink: a narrow player column leaves it less than its natural width.
        class="ml-auto min-w-0 rounded-md border border-surface-700 bg-surface-800 px-2 py-1 text-sm text-surface-200"
        value={String(speed)}
        onChange={(e) => onSpeed(Number(e.currentTarget.value))}
      >
        {speeds.map((v) => (
          <option key={v} value={String(v)}>
            {v}x
          </option>
        ))}
      </select>
    </div>
  );
}
