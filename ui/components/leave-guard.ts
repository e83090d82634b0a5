// A view that holds work which leaving would lose asks first: before a move to another location
// (the router wraps every navigation in `guardedNavigation`; `guardHistory` covers the browser's
// back and forward), and before the page is closed or reloaded (the web view's own leave dialog,
// through `beforeunload`).
import { useEffect, useRef } from 'preact/hooks';
import { useLocation, type AroundNavHandler } from 'wouter-preact';

interface Guard {
  /** The location the guarding view is shown at; moving there is no leaving. */
  path: string;
  question: string;
  /** Told when the user agreed to leave, so the view knows its work is to be dropped. */
  onDiscard?: () => void;
}

const guards = new Set<Guard>();

/** Whether the page may move to `to`: nothing is held, or the user agrees to let it go. */
export function mayLeave(to: string): boolean {
  const asked = [...guards].filter((guard) => to !== guard.path);
  if (!asked.every((guard) => window.confirm(guard.question))) return false;
  for (const guard of asked) guard.onDiscard?.();
  return true;
}

/** The router's wrapper of the page's own navigations (buttons, links, redirects). */
export const guardedNavigation: AroundNavHandler = (navigate, to, options) => {
  if (mayLeave(to)) navigate(to, options);
};

/**
 * The browser's back and forward have moved already when they are heard: a refused move puts the
 * held location back before the router sees the change. Listens in the capture phase and is meant
 * to start before the router, so that it comes first.
 */
export function guardHistory(): () => void {
  const onPopState = (event: PopStateEvent) => {
    const held = guards.values().next().value?.path;
    const now = window.location.pathname;
    if (held === undefined || now === held || mayLeave(now)) return;
    event.stopImmediatePropagation();
    window.history.pushState(null, '', held);
  };
  window.addEventListener('popstate', onPopState, true);
  return () => window.removeEventListener('popstate', onPopState, true);
}

/**
 * While `active`, leaving the current location asks `question` (and `onDiscard` hears a yes), and
 * closing the page asks too.
 */
export function useLeaveGuard(active: boolean, question: string, onDiscard?: () => void): void {
  const [path] = useLocation();
  const discard = useRef(onDiscard);
  discard.current = onDiscard;
  useEffect(() => {
    if (!active) return;
    const guard: Guard = { path, question, onDiscard: () => discard.current?.() };
    guards.add(guard);
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // Older engines show their dialog only when a return value is set.
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => {
      guards.delete(guard);
      window.removeEventListener('beforeunload', onBeforeUnload);
    };
  }, [active, question, path]);
}
