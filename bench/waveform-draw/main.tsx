// Bench page: the segment editor's waveform strip redrawn once per animation frame while a
// simulated playback runs, in one of three ways (?mode=…). Nothing here ships with the app.
//   draw    drawWaveform after fitCanvas, as the strip's redraw does
//   raster  the same, then one pixel read back, so the canvas's deferred raster work is counted
//   strip   the WaveformStrip component itself, its current time set from each frame, each of its
//           redraws timed
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { Peak } from '@ui/views/editorial/api';
import { drawWaveform, fitCanvas, WaveformStrip } from '@ui/views/editorial/player/waveform';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') ?? 'draw';
const seconds = Number(params.get('seconds') ?? 10);
const count = Number(params.get('peaks') ?? 2000);
const WIDTH = 1000;
const HEIGHT = 64;

// Speech-like peaks: bursts of varied loudness with short pauses, deterministic.
let seed = 11;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const peaks: Peak[] = [];
for (let i = 0; i < count; i++) {
  const envelope = Math.abs(Math.sin(i / 37)) * (0.3 + 0.7 * rand());
  const a = envelope * rand();
  const b = envelope * rand();
  peaks.push([-a, b]);
}

interface Result {
  mode: string;
  ratio: number;
  canvas: [number, number];
  work: number[];
  frames: number[];
}
const w = window as unknown as { __bench?: Result };
const work: number[] = [];
const frames: number[] = [];

function finish(canvas: HTMLCanvasElement) {
  w.__bench = { mode, ratio: window.devicePixelRatio, canvas: [canvas.width, canvas.height], work, frames };
}

/** Calls step(t) once per frame for the given seconds of playback; t runs from 0 to the end. */
function playback(step: (t: number) => void, done: () => void) {
  let start = -1;
  let last = -1;
  const frame = (now: number) => {
    if (start < 0) start = now;
    else frames.push(now - last);
    last = now;
    const t = (now - start) / 1000;
    step(Math.min(t, seconds));
    if (t < seconds) requestAnimationFrame(frame);
    else done();
  };
  requestAnimationFrame(frame);
}

function Canvas() {
  useEffect(() => {
    const canvas = document.querySelector('canvas')!;
    playback(
      (t) => {
        const t0 = performance.now();
        const ctx = fitCanvas(canvas, WIDTH, HEIGHT)!;
        drawWaveform(ctx, peaks, WIDTH, HEIGHT, t, seconds);
        if (mode === 'raster') ctx.getImageData(0, 0, 1, 1);
        work.push(performance.now() - t0);
      },
      () => finish(canvas),
    );
  }, []);
  return <canvas class="block" style={{ width: `${WIDTH}px`, height: `${HEIGHT}px` }} />;
}

/**
 * Times each of the component's own redraws: from its read of the container's width, where a
 * redraw starts, to the end of the task's synchronous work.
 */
function timeStripRedraws() {
  const width = Object.getOwnPropertyDescriptor(Element.prototype, 'clientWidth')!;
  let open = false;
  Object.defineProperty(Element.prototype, 'clientWidth', {
    configurable: true,
    get(this: Element) {
      if (!open && this.querySelector(':scope > canvas')) {
        open = true;
        const t0 = performance.now();
        queueMicrotask(() => {
          work.push(performance.now() - t0);
          open = false;
        });
      }
      return width.get!.call(this);
    },
  });
}

function Strip() {
  const [time, setTime] = useState(0);
  useEffect(() => {
    timeStripRedraws();
    playback(setTime, () => finish(document.querySelector('canvas')!));
  }, []);
  return <WaveformStrip peaks={peaks} currentTime={time} duration={seconds} onSeek={() => {}} />;
}

render(
  <div class="p-4" style={{ width: `${WIDTH + 32}px` }}>{mode === 'strip' ? <Strip /> : <Canvas />}</div>,
  document.getElementById('root')!,
);
