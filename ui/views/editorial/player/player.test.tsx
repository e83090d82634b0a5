import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clampSpeed, forwardVideo, rewindVideo, seekVideo, togglePlay, usePlayer } from './player';
import { TransportBar } from './transport-bar';

function video(currentTime: number, duration = NaN): HTMLVideoElement {
  const el = document.createElement('video');
  Object.defineProperty(el, 'duration', { configurable: true, get: () => duration });
  el.currentTime = currentTime;
  return el;
}

describe('seek bounds', () => {
  it.each([
    ['rewind 5 at 3 goes to 0', 3, 60, (v: HTMLVideoElement) => rewindVideo(v, 5), 0],
    ['rewind 1 at 10', 10, 60, (v: HTMLVideoElement) => rewindVideo(v, 1), 9],
    ['forward 5 at 2 s before the end goes to the end', 58, 60, (v: HTMLVideoElement) => forwardVideo(v, 5), 60],
    ['forward 1 in the middle', 30, 60, (v: HTMLVideoElement) => forwardVideo(v, 1), 31],
    ['forward before the duration is known goes to 0', 4, NaN, (v: HTMLVideoElement) => forwardVideo(v, 5), 0],
    ['an endless duration counts as unknown', 4, Infinity, (v: HTMLVideoElement) => forwardVideo(v, 5), 0],
  ])('%s', (_, start, duration, act, expected) => {
    const el = video(start, duration);
    act(el);
    expect(el.currentTime).toBe(expected);
  });

  it('seek sets the position and starts playback, ignoring a refusal to play', async () => {
    const el = video(0, 60);
    const play = vi.spyOn(el, 'play').mockRejectedValue(new DOMException('not allowed', 'NotAllowedError'));
    seekVideo(el, 15);
    await Promise.resolve();
    expect(el.currentTime).toBe(15);
    expect(play).toHaveBeenCalledOnce();
  });

  it('toggle play plays a paused video and pauses a playing one', () => {
    const el = video(0, 60);
    const play = vi.spyOn(el, 'play').mockResolvedValue();
    const pause = vi.spyOn(el, 'pause').mockImplementation(() => undefined);
    togglePlay(el);
    expect(play).toHaveBeenCalledOnce();
    Object.defineProperty(el, 'paused', { get: () => false });
    togglePlay(el);
    expect(pause).toHaveBeenCalledOnce();
  });

  it('does nothing without a video', () => {
    for (const op of [
      () => seekVideo(null, 3),
      () => togglePlay(null),
      () => rewindVideo(null, 5),
      () => forwardVideo(null, 5),
    ]) {
      expect(op).not.toThrow();
    }
  });
});

it.each([
  [4, 3],
  [0.25, 0.5],
  [1.5, 1.5],
  [3, 3],
  [0.5, 0.5],
])('speed %f is held at %f', (v, expected) => {
  expect(clampSpeed(v)).toBe(expected);
});

function Harness() {
  const player = usePlayer();
  return (
    <div>
      <video data-testid="video" ref={player.attach} />
      <TransportBar
        playing={player.playing}
        speed={player.speed}
        onTogglePlay={player.togglePlay}
        onRewind={player.rewind}
        onForward={player.forward}
        onSpeed={player.setSpeed}
      />
      <output data-testid="state">{`${player.currentTime}/${player.duration}`}</output>
    </div>
  );
}

describe('the player over a video', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  it('follows the video events and drives it from the transport bar', async () => {
    render(<Harness />);
    const el = screen.getByTestId('video') as HTMLVideoElement;
    let duration = NaN;
    Object.defineProperty(el, 'duration', { get: () => duration });
    vi.spyOn(el, 'play').mockResolvedValue();

    expect(screen.getByTestId('state').textContent).toBe('0/0');
    fireEvent(el, new Event('durationchange'));
    expect(screen.getByTestId('state').textContent).toBe('0/0');
    duration = 60;
    el.currentTime = 12;
    fireEvent(el, new Event('durationchange'));
    fireEvent(el, new Event('timeupdate'));
    expect(screen.getByTestId('state').textContent).toBe('12/60');

    expect(screen.getByTitle('Play/Pause (Space)').querySelector('.lucide-play')).not.toBeNull();
    fireEvent(el, new Event('play'));
    expect(screen.getByTitle('Play/Pause (Space)').querySelector('.lucide-pause')).not.toBeNull();
    fireEvent(el, new Event('pause'));
    expect(screen.getByTitle('Play/Pause (Space)').querySelector('.lucide-play')).not.toBeNull();

    fireEvent.click(screen.getByTitle('Rewind 5s (F3)'));
    expect(el.currentTime).toBe(7);
    fireEvent.click(screen.getByTitle('Forward 1s'));
    expect(el.currentTime).toBe(8);
    fireEvent.click(screen.getByTitle('Rewind 1s'));
    fireEvent.click(screen.getByTitle('Forward 5s (F4)'));
    expect(el.currentTime).toBe(12);
  });

  it('lists the speeds in order and sets the playback rate at once', () => {
    render(<Harness />);
    const el = screen.getByTestId('video') as HTMLVideoElement;
    const select = screen.getByLabelText('Playback speed') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      '0.5x',
      '0.75x',
      '1x',
      '1.25x',
      '1.5x',
      '2x',
      '2.5x',
      '3x',
    ]);
    expect(select.value).toBe('1');
    fireEvent.change(select, { target: { value: '1.5' } });
    expect(el.playbackRate).toBe(1.5);
    expect(select.value).toBe('1.5');
  });
});
