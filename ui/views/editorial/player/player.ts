// Playback of a segment's video: the operations the transport bar, hotkeys and time links share,
// and the state that follows the video's own events.
import { useCallback, useEffect, useState } from 'preact/hooks';

export const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3] as const;
export const MIN_SPEED = 0.5;
export const MAX_SPEED = 3;

export function clampSpeed(v: number): number {
  return Math.min(MAX_SPEED, Math.max(MIN_SPEED, v));
}

/** A duration the video does not know yet (NaN, Infinity before metadata) counts as 0. */
export function knownDuration(video: HTMLVideoElement): number {
  const d = video.duration;
  return Number.isFinite(d) && d > 0 ? d : 0;
}

export function seekVideo(video: HTMLVideoElement | null, t: number): void {
  if (!video) return;
  video.currentTime = t;
  // Autoplay policies may refuse; the position is set either way.
  video.play()?.catch(() => undefined);
}

export function togglePlay(video: HTMLVideoElement | null): void {
  if (!video) return;
  if (video.paused) video.play()?.catch(() => undefined);
  else video.pause();
}

export function rewindVideo(video: HTMLVideoElement | null, seconds: number): void {
  if (!video) return;
  video.currentTime = Math.max(0, video.currentTime - seconds);
}

export function forwardVideo(video: HTMLVideoElement | null, seconds: number): void {
  if (!video) return;
  video.currentTime = Math.min(knownDuration(video), video.currentTime + seconds);
}

export interface Player {
  /** The ref of the `<video>`; the player follows whichever element it is given. */
  attach: (video: HTMLVideoElement | null) => void;
  currentTime: number;
  duration: number;
  playing: boolean;
  speed: number;
  seek: (t: number) => void;
  togglePlay: () => void;
  rewind: (seconds: number) => void;
  forward: (seconds: number) => void;
  setSpeed: (v: number) => void;
}

export function usePlayer(): Player {
  const [video, attach] = useState<HTMLVideoElement | null>(null);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [speed, setSpeedState] = useState(1);

  useEffect(() => {
    if (!video) return;
    const onTime = () => setCurrentTime(video.currentTime);
    const onDuration = () => setDuration(knownDuration(video));
    const onPlay = () => setPlaying(true);
    const onPause = () => setPlaying(false);
    video.addEventListener('timeupdate', onTime);
    video.addEventListener('durationchange', onDuration);
    video.addEventListener('play', onPlay);
    video.addEventListener('pause', onPause);
    return () => {
      video.removeEventListener('timeupdate', onTime);
      video.removeEventListener('durationchange', onDuration);
      video.removeEventListener('play', onPlay);
      video.removeEventListener('pause', onPause);
    };
  }, [video]);

  // A new source resets the element's rate to its default; keep ours.
  useEffect(() => {
    if (video) video.playbackRate = speed;
  }, [video, speed]);

  const setSpeed = useCallback(
    (v: number) => {
      const held = clampSpeed(v);
      if (video) video.playbackRate = held;
      setSpeedState(held);
    },
    [video],
  );

  return {
    attach,
    currentTime,
    duration,
    playing,
    speed,
    seek: useCallback((t: number) => seekVideo(video, t), [video]),
    togglePlay: useCallback(() => togglePlay(video), [video]),
    rewind: useCallback((s: number) => rewindVideo(video, s), [video]),
    forward: useCallback((s: number) => forwardVideo(video, s), [video]),
    setSpeed,
  };
}
