import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TranscriptSegment } from '../../client/transcript';
import { ArchiveTranscript, FOLLOW_PAUSE_MS } from './archive-transcript';

// A laid-out panel: rows 30 px high under a 20 px heading, a view of 90 px (three rows), the
// panel 100 px down the screen with a 1 px border.
const ROW = 30;
const HEADING = 20;
const VIEW = 90;
const segments: TranscriptSegment[] = Array.from({ length: 60 }, (_, i) => ({
  start: i * 2,
  end: i * 2 + 2,
  speaker: 'Ada',
  text: `line ${i}`,
}));
let now = 0;

function rect(top: number, height: number): DOMRect {
  return {
    top,
    bottom: top + height,
    height,
    left: 0,
    right: 100,
    width: 100,
    x: 0,
    y: top,
    toJSON: () => ({}),
  } as DOMRect;
}

beforeEach(() => {
  now = 10_000;
  vi.spyOn(performance, 'now').mockImplementation(() => now);
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const panel = screen.getByTestId('archive-transcript');
    if (this === panel) return rect(100, VIEW + 2);
    const index = screen.getAllByTestId('archive-transcript-row').indexOf(this as HTMLElement);
    return rect(100 + 1 + HEADING + index * ROW - panel.scrollTop, ROW);
  });
  const isPanel = (el: Element) => el.getAttribute('data-testid') === 'archive-transcript';
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: Element) {
    return isPanel(this) ? VIEW : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'clientTop', 'get').mockImplementation(function (this: Element) {
    return isPanel(this) ? 1 : 0;
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(active: number) {
  const view = render(<ArchiveTranscript segments={segments} active={active} onSeek={() => {}} />);
  const panel = screen.getByTestId('archive-transcript');
  return {
    panel,
    moveTo: (next: number) => view.rerender(<ArchiveTranscript segments={segments} active={next} onSeek={() => {}} />),
  };
}

describe('following playback', () => {
  it('scrolls just enough to show the highlighted row, wherever it is in the list', () => {
    const { panel, moveTo } = show(-1);
    const steps: [number, number][] = [
      [1, 0], // in view: stays
      [5, HEADING + 6 * ROW - VIEW], // below: its bottom meets the view's bottom
      [40, HEADING + 41 * ROW - VIEW], // far below, in another run of rows
      [3, HEADING + 3 * ROW], // above: its top meets the view's top
    ];
    for (const [active, scrollTop] of steps) {
      moveTo(active);
      expect([active, panel.scrollTop]).toEqual([active, scrollTop]);
    }
    expect(
      screen
        .getAllByTestId('archive-transcript-row')
        .filter((r) => r.getAttribute('aria-current') === 'true')
        .map((r) => r.textContent),
    ).toEqual(['0:06[Ada]line 3']);
  });

  it.each([
    ['the wheel', (panel: HTMLElement) => fireEvent.wheel(panel), true],
    ['a scroll key', (panel: HTMLElement) => fireEvent.keyDown(panel, { key: 'PageDown' }), true],
    ['the scroll bar', (panel: HTMLElement) => fireEvent.pointerDown(panel), true],
    ['a press on a row', () => fireEvent.pointerDown(screen.getAllByTestId('archive-transcript-row')[0]), false],
    [
      "a scroll event alone (the follow's own, or the browser keeping content in place)",
      (panel: HTMLElement) => fireEvent.scroll(panel),
      false,
    ],
  ])('after %s, following pauses: %s', (_, act, pauses) => {
    const { panel, moveTo } = show(0);
    act(panel);
    moveTo(20);
    expect(panel.scrollTop).toBe(pauses ? 0 : HEADING + 21 * ROW - VIEW);
    now += FOLLOW_PAUSE_MS;
    moveTo(30);
    expect(panel.scrollTop).toBe(HEADING + 31 * ROW - VIEW);
  });
});
