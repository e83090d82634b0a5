// Windowed list: only the rows near the visible part of the scrolling ancestor are in the page.
// Rows may differ in height; each rendered row is measured and its height remembered by key, so
// the offsets settle as the user scrolls. Unmeasured rows count with the estimate.
import type { ComponentChild } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

export interface VirtualListProps<T> {
  items: readonly T[];
  /**
   * Stable per item across filtering, so a measured height follows its item. Define it outside the
   * render: a new function makes the keys anew.
   */
  itemKey: (item: T, index: number) => string | number;
  renderItem: (item: T, index: number) => ComponentChild;
  /** Expected row height in px (including the row's own spacing). */
  estimate: number;
  /** Extra px rendered above and below the visible part. */
  overscan?: number;
  class?: string;
  testId?: string;
  /** Called whenever the last item is among those drawn (near the visible part): to fetch more. */
  onEnd?: () => void;
}

type Scroller = HTMLElement | Window;

function scrollingAncestor(node: HTMLElement): Scroller {
  for (let el = node.parentElement; el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return el;
  }
  return window;
}

/** The visible part of the scroller, in px from the list's top edge. */
function viewport(list: HTMLElement, scroller: Scroller): [number, number] {
  const listTop = list.getBoundingClientRect().top;
  let top = 0;
  let height = window.innerHeight;
  if (scroller !== window) {
    const el = scroller as HTMLElement;
    top = el.getBoundingClientRect().top;
    // Without layout (or before it) the window's height is the best guess.
    if (el.clientHeight > 0) height = el.clientHeight;
  }
  return [top - listTop, top - listTop + height];
}

/** First index whose row ends below px (offsets has n + 1 entries). */
function firstEndingAfter(offsets: Float64Array, n: number, px: number): number {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] > px) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

function rangeFor(offsets: Float64Array, n: number, from: number, to: number): [number, number] {
  if (n === 0) return [0, 0];
  const total = offsets[n];
  // Scrolled past the end (the list just shrank): keep the tail in view until the scroll settles.
  if (from >= total) {
    const span = Math.max(to - from, 1);
    from = Math.max(0, total - span);
    to = total;
  }
  const start = firstEndingAfter(offsets, n, Math.max(0, from));
  let end = start;
  while (end < n && offsets[end] < to) end++;
  return [start, Math.max(end, Math.min(start + 1, n))];
}

export function VirtualList<T>(props: VirtualListProps<T>) {
  const { items, itemKey, renderItem, estimate } = props;
  const overscan = props.overscan ?? 600;
  const listRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<Scroller | null>(null);
  const heights = useRef(new Map<string | number, number>());
  const [measured, setMeasured] = useState(0);
  // Until the scroller is known, the window's height is the guess of the visible part; it needs no
  // layout to read.
  const [view, setView] = useState<[number, number]>(() => [0, window.innerHeight]);
  // The first window is drawn with estimated heights and measured only after it was painted, so
  // opening a long list forces no layout of its own.
  const painted = useRef(false);

  const n = items.length;
  const keys = useMemo(() => items.map(itemKey), [items, itemKey]);
  const offsets = useMemo(() => {
    const out = new Float64Array(keys.length + 1);
    const known = heights.current;
    for (let i = 0; i < keys.length; i++) out[i + 1] = out[i] + (known.get(keys[i]) ?? estimate);
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `measured` counts the changes of the heights ref read here
  }, [keys, measured, estimate]);

  const [start, end] = rangeFor(offsets, n, view[0] - overscan, view[1] + overscan);
  const { onEnd } = props;
  useEffect(() => {
    if (onEnd && n > 0 && end === n) onEnd();
  }, [onEnd, end, n]);
  const latest = useRef({ offsets, n, start, end, overscan, keys, estimate });
  latest.current = { offsets, n, start, end, overscan, keys, estimate };

  // Recompute the visible part; re-render only when the row range would change.
  const update = () => {
    const list = listRef.current;
    const scroller = scrollerRef.current;
    if (!list || !scroller) return;
    const next = viewport(list, scroller);
    const cur = latest.current;
    const [s, e] = rangeFor(cur.offsets, cur.n, next[0] - cur.overscan, next[1] + cur.overscan);
    if (s !== cur.start || e !== cur.end) setView(next);
  };

  // Measure what was drawn; rows above the visible part that changed height shift the scroll
  // position by the same amount, so the rows the user is reading stay put.
  const measure = () => {
    const rows = rowsRef.current;
    if (!rows) return;
    const cur = latest.current;
    const known = heights.current;
    const scroller = scrollerRef.current;
    const seen = listRef.current && scroller ? viewport(listRef.current, scroller) : null;
    const viewTop = seen ? seen[0] : 0;
    let changed = false;
    let shiftAbove = 0;
    const children = rows.children;
    for (let i = 0; i < children.length; i++) {
      const index = cur.start + i;
      if (index >= cur.n) break;
      const h = (children[i] as HTMLElement).offsetHeight;
      if (h <= 0) continue;
      const key = cur.keys[index];
      const old = known.get(key) ?? cur.estimate;
      if (Math.abs(old - h) < 0.5) continue;
      known.set(key, h);
      changed = true;
      if (cur.offsets[index + 1] <= viewTop) shiftAbove += h - old;
    }
    const shifted = shiftAbove !== 0 && scroller !== null && scroller !== window && viewTop > 0;
    if (shifted) (scroller as HTMLElement).scrollTop += shiftAbove;
    if (!changed) {
      update();
      return;
    }
    setMeasured((v) => v + 1);
    // The same draw takes the visible part as it is now, instead of a second draw to catch up.
    if (seen && !shifted) setView(seen);
  };
  const work = useRef({ update, measure });
  work.current = { update, measure };

  // Runs after the first paint (effects wait for it).
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const scroller = scrollingAncestor(list);
    scrollerRef.current = scroller;
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        work.current.update();
      });
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    window.addEventListener('resize', onScroll);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(onScroll) : null;
    if (observer && scroller !== window) observer.observe(scroller as HTMLElement);
    painted.current = true;
    work.current.measure();
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      window.removeEventListener('resize', onScroll);
      observer?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  // Every later draw is measured before it is painted, so a scroll never shows rows jump.
  useLayoutEffect(() => {
    if (painted.current) work.current.measure();
  });

  const rendered: ComponentChild[] = [];
  for (let i = start; i < end; i++) {
    rendered.push(
      <div key={keys[i]} data-index={i}>
        {renderItem(items[i], i)}
      </div>,
    );
  }
  return (
    <div
      ref={listRef}
      class={props.class}
      data-testid={props.testId}
      data-rows={n}
      style={{ position: 'relative', height: `${offsets[n]}px`, overflowAnchor: 'none' }}
    >
      <div ref={rowsRef} style={{ position: 'absolute', left: 0, right: 0, top: `${offsets[start] ?? 0}px` }}>
        {rendered}
      </div>
    </div>
  );
}
