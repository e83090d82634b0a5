// The waveform strip under the video: played part in blue, the rest grey, a playhead, and a
// click anywhere seeks there.
import { useCallback, useEffect, useRef } from 'preact/hooks';
import type { Peak } from '../api';

export const PLAYED = '#3b82f6';
export const UNPLAYED = '#475569';
export const PLAYHEAD = '#60a5fa';

type Painter = Pick<CanvasRenderingContext2D, 'clearRect' | 'fillRect' | 'fillStyle'>;

/** Paints in display pixels over a width × height strip. */
export function drawWaveform(
  ctx: Painter,
  peaks: readonly Peak[],
  width: number,
  height: number,
  currentTime: number,
  duration: number,
): void {
  ctx.clearRect(0, 0, width, height);
  const mid = height / 2;
  const step = peaks.length / width;
  const progressX = (duration > 0 ? currentTime / duration : 0) * width;
  for (let c = 0; c < width; c++) {
    const i = Math.floor(c * step);
    if (i >= peaks.length) break;
    const [min, max] = peaks[i];
    const top = mid - max * mid;
    const bottom = mid - min * mid;
    ctx.fillStyle = c < progressX ? PLAYED : UNPLAYED;
    ctx.fillRect(c, top, 1, Math.max(1, bottom - top));
  }
  // Held inside the strip so that the playhead still shows at the very end.
  ctx.fillStyle = PLAYHEAD;
  ctx.fillRect(Math.max(0, Math.min(progressX, width - 2)), 0, 2, height);
}

/** Sizes the drawing surface for the device's pixels and scales drawing back to display pixels. */
export function fitCanvas(canvas: HTMLCanvasElement, width: number, height: number): CanvasRenderingContext2D | null {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(width * ratio);
  const h = Math.round(height * ratio);
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
  return ctx;
}

export interface WaveformStripProps {
  peaks: readonly Peak[];
  currentTime: number;
  duration: number;
  onSeek?: (t: number) => void;
  height?: number;
}

export function WaveformStrip({ peaks, currentTime, duration, onSeek, height = 64 }: WaveformStripProps) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useRef({ peaks, currentTime, duration, height });
  latest.current = { peaks, currentTime, duration, height };

  const redraw = useCallback(() => {
    const el = canvas.current;
    const container = box.current;
    if (!el || !container) return;
    const s = latest.current;
    const width = container.clientWidth;
    const ctx = fitCanvas(el, width, s.height);
    if (ctx) drawWaveform(ctx, s.peaks, width, s.height, s.currentTime, s.duration);
  }, []);

  useEffect(redraw, [peaks, currentTime, duration, height, redraw]);

  // The box is only drawn once there are peaks.
  const drawn = peaks.length > 0;
  useEffect(() => {
    const container = box.current;
    if (!container || typeof ResizeObserver === 'undefined') return;
    const watcher = new ResizeObserver(redraw);
    watcher.observe(container);
    return () => watcher.disconnect();
  }, [redraw, drawn]);

  if (!drawn) return null;

  const onClick = (e: MouseEvent) => {
    if (!onSeek || duration <= 0) return;
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    if (rect.width <= 0) return;
    onSeek(((e.clientX - rect.left) / rect.width) * duration);
  };

  return (
    <div ref={box} class="w-full" style={{ height: `${height}px` }}>
      <canvas
        ref={canvas}
        data-testid="waveform"
        class="block h-full w-full cursor-pointer"
        style={{ height: `${height}px` }}
        onClick={onClick}
      />
    </div>
  );
}
