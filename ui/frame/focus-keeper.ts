// Keyboard focus across the page's changes. A new view's heading takes it, so a screen reader
// reads where the user is now; and focus that went away with its element (removed, as a deleted
// row's button is, or disabled) goes to the element that took its place, never to the page's body.
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function shown(el: Element): boolean {
  return el instanceof HTMLElement && el.getClientRects().length > 0;
}

function firstFocusable(root: Element): HTMLElement | undefined {
  if (root.matches(FOCUSABLE) && shown(root)) return root as HTMLElement;
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).find(shown);
}

/** Focuses an element that may not take focus by itself (a heading), without adding it to the Tab order. */
export function focusElement(el: HTMLElement): void {
  if (!el.matches(FOCUSABLE) && !el.hasAttribute('tabindex')) el.setAttribute('tabindex', '-1');
  el.focus();
}

/** The view's heading, or its first control when it has none, or the content area itself. */
function viewStart(main: HTMLElement): HTMLElement {
  return main.querySelector<HTMLElement>('h1') ?? firstFocusable(main) ?? main;
}

const lost = () => document.activeElement === null || document.activeElement === document.body;

/**
 * After each change of `location`, focus goes to the view's heading as soon as the view shows it,
 * unless something else took focus meanwhile (a view that focuses its own first field).
 */
export function useViewFocus(main: RefObject<HTMLElement>, location: string): void {
  // Read while rendering, before the new view's own effects may move focus.
  const before = useRef<{ location: string; focused: Element | null } | null>(null);
  if (before.current?.location !== location) before.current = { location, focused: document.activeElement };
  useEffect(() => {
    const root = main.current;
    const focusedBefore = before.current?.focused;
    if (!root) return;
    const settle = () => {
      const heading = root.querySelector<HTMLElement>('h1');
      if (!heading) return false;
      const now = document.activeElement;
      // Where the rescue below put it while the view was still coming counts as not chosen.
      if (lost() || now === focusedBefore || now === root || now === heading || !now?.isConnected) {
        focusElement(heading);
      }
      return true;
    };
    if (settle()) return;
    const observer = new MutationObserver(() => settle() && observer.disconnect());
    observer.observe(root, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [main, location]);
}

interface Place {
  parent: Element;
  index: number;
}

/** Where the element sat: each of its ancestors' children lists and its branch's place in them. */
function placesOf(el: Element): Place[] {
  const places: Place[] = [];
  for (let node: Element = el; node.parentElement; node = node.parentElement) {
    places.push({ parent: node.parentElement, index: Array.prototype.indexOf.call(node.parentElement.children, node) });
  }
  return places;
}

/** The first control in the branch now where the lost one was, else the one before it, else the parent's. */
function replacement({ parent, index }: Place): HTMLElement | undefined {
  const siblings = parent.children;
  for (const candidate of [siblings[index], siblings[index - 1]]) {
    const found = candidate && firstFocusable(candidate);
    if (found) return found;
  }
  return firstFocusable(parent);
}

/**
 * Gives focus that went to the body with its element (removed from the page or disabled) to what
 * now stands in that element's place, or to the view's start. Focus the user sent away on purpose
 * (a click on an empty spot) stays where it went.
 */
export function useFocusRescue(main: RefObject<HTMLElement>): void {
  useEffect(() => {
    let last: Element | null = null;
    let places: Place[] = [];
    const onFocusIn = (event: FocusEvent) => {
      if (!(event.target instanceof Element)) return;
      last = event.target;
      places = placesOf(event.target);
    };
    const gone = (el: Element) => !el.isConnected || el.matches(':disabled');
    const rescue = (leaving: Element) => {
      if (!lost() || leaving !== last) return;
      const root = main.current;
      for (const place of places) {
        if (!place.parent.isConnected) continue;
        // The whole view went (another route): it starts at its heading.
        if (root && (place.parent === root || place.parent.contains(root))) break;
        const found = replacement(place);
        if (found) return focusElement(found);
      }
      if (root) focusElement(viewStart(root));
    };
    // Chromium says when focus leaves a removed or disabled element (the latter only when it next
    // draws the page, by when the element may be enabled again); WebKit says nothing of a
    // removal, which the observer sees.
    const onFocusOut = (event: FocusEvent) => {
      const leaving = event.target;
      if (event.relatedTarget === null && leaving instanceof Element && gone(leaving)) {
        queueMicrotask(() => rescue(leaving));
      }
    };
    const observer = new MutationObserver(() => {
      if (last !== null && gone(last)) rescue(last);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('focusout', onFocusOut);
    return () => {
      observer.disconnect();
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('focusout', onFocusOut);
    };
  }, [main]);
}
