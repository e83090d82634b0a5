import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Peak } from '../api';
import { drawWaveform, PLAYED, PLAYHEAD, UNPLAYED, WaveformStrip } from './waveform';

interface Fill {
  x: number;
  y: number;
  w: number;
  h: number;
  color: string;
}

function painter() {
  const fills: Fill[] = [];
  const transforms: number[][] = [];
  const ctx = {
    fillStyle: '',
    clearRect: vi.fn(),
    fillRect(x: number, y: number, w: number, h: number) {
      fills.push({ x, y, w, h, color: String(ctx.fillStyle) });
    },
    setTransform: (...args: number[]) => transforms.push(args),
  };
  return { ctx, fills, transforms };
}

/** Peak i reaches i / count, so a column's top tells which peak drew it. */
function ramp(count: number): Peak[] {
  return Array.from({ length: count }, (_, i) => [-i / count, i / count]);
}

const H = 64;
const MID = H / 2;

describe('peaks to columns', () => {
  it.each([
    ['400 pairs on 200 px use every second pair', 400, 200, (c: number) => 2 * c],
    ['400 pairs on 800 px fill two columns each', 400, 800, (c: number) => Math.floor(c / 2)],
    ['as many pairs as columns, one each', 300, 300, (c: number) => c],
  ])('%s', (_, count, width, peakOf) => {
    const { ctx, fills } = painter();
    drawWaveform(ctx, ramp(count), width, H, 0, 0);
    const columns = fills.slice(0, -1);
    expect(columns).toHaveLength(width);
    columns.forEach((f, c) => {
      expect(f.x).toBe(c);
      expect(f.w).toBe(1);
      expect(f.y).toBeCloseTo(MID - (peakOf(c) / count) * MID);
    });
  });

  it('draws a silent pair as a 1-pixel mark at mid-height and a full pair over the whole height', () => {
    const { ctx, fills } = painter();
    drawWaveform(
      ctx,
      [
        [0, 0],
        [-1, 1],
      ],
      2,
      H,
      0,
      10,
    );
    expect(fills[0]).toMatchObject({ x: 0, y: MID, h: 1 });
    expect(fills[1]).toMatchObject({ x: 1, y: 0, h: H });
  });

  it('draws only the playhead without peaks', () => {
    const { ctx, fills } = painter();
    drawWaveform(ctx, [], 50, H, 0, 10);
    expect(fills).toEqual([{ x: 0, y: 0, w: 2, h: H, color: PLAYHEAD }]);
  });

  it('at half the duration colours the left half as played and puts the playhead in the middle', () => {
    const { ctx, fills } = painter();
    drawWaveform(ctx, ramp(100), 100, H, 30, 60);
    const columns = fills.slice(0, -1);
    expect(columns.filter((f) => f.color === PLAYED).map((f) => f.x)).toEqual(Array.from({ length: 50 }, (_, i) => i));
    expect(columns.filter((f) => f.color === UNPLAYED)).toHaveLength(50);
    expect(fills.at(-1)).toEqual({ x: 50, y: 0, w: 2, h: H, color: PLAYHEAD });
    expect(ctx.clearRect).toHaveBeenCalledWith(0, 0, 100, H);
  });

  it('with no known duration nothing counts as played', () => {
    const { ctx, fills } = painter();
    drawWaveform(ctx, ramp(10), 10, H, 5, 0);
    expect(fills.slice(0, -1).every((f) => f.color === UNPLAYED)).toBe(true);
    expect(fills.at(-1)?.x).toBe(0);
  });
});

describe('the strip', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  function mount(props: { currentTime?: number; onSeek?: (t: number) => void; duration?: number; ratio?: number }) {
    const { ctx, fills, transforms } = painter();
    vi.stubGlobal('devicePixelRatio', props.ratio ?? 1);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as unknown as CanvasRenderingContext2D);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(200);
    render(
      <WaveformStrip
        peaks={ramp(400)}
        currentTime={props.currentTime ?? 0}
        duration={props.duration ?? 60}
        onSeek={props.onSeek}
      />,
    );
    const canvas = screen.getByTestId('waveform') as HTMLCanvasElement;
    vi.spyOn(canvas, 'getBoundingClientRect').mockReturnValue({ left: 10, width: 200 } as DOMRect);
    return { canvas, fills, transforms };
  }

  it('sizes its surface for a device pixel ratio of 2 and still draws over the display size', () => {
    const { canvas, fills, transforms } = mount({ ratio: 2, currentTime: 60 });
    expect([canvas.width, canvas.height]).toEqual([400, 128]);
    expect(transforms.at(-1)).toEqual([2, 0, 0, 2, 0, 0]);
    expect(fills.filter((f) => f.w === 1)).toHaveLength(200);
    expect(fills.at(-1)).toMatchObject({ x: 198, w: 2, h: H, color: PLAYHEAD });
  });

  it('seeks to the clicked fraction of the duration', () => {
    const onSeek = vi.fn();
    const { canvas } = mount({ onSeek });
    fireEvent.click(canvas, { clientX: 60 });
    expect(onSeek).toHaveBeenCalledWith(15);
  });

  it('does not seek while the duration is unknown', () => {
    const onSeek = vi.fn();
    const { canvas } = mount({ onSeek, duration: 0 });
    fireEvent.click(canvas, { clientX: 60 });
    expect(onSeek).not.toHaveBeenCalled();
  });

  it('is hidden without peaks', () => {
    render(<WaveformStrip peaks={[]} currentTime={0} duration={60} />);
    expect(screen.queryByTestId('waveform')).toBeNull();
  });
});
