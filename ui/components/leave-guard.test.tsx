import { cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Router } from 'wouter-preact';
import { stubConfirm } from '../test-support/render';
import { guardHistory, mayLeave, useLeaveGuard } from './leave-guard';

function Holder({ active }: { active: boolean }) {
  useLeaveGuard(active, 'Leave and lose the edits?');
  return null;
}

const HELD = '/editorial/d1/segment/s1';
let stopGuarding: () => void;

beforeEach(() => {
  window.history.replaceState(null, '', HELD);
  stopGuarding = guardHistory();
});

afterEach(() => {
  stopGuarding();
  cleanup();
  vi.restoreAllMocks();
});

/** The browser's back: the location has changed by the time the event is heard. */
function back(to: string) {
  window.history.replaceState(null, '', to);
  const routerHeard = vi.fn();
  window.addEventListener('popstate', routerHeard);
  window.dispatchEvent(new PopStateEvent('popstate'));
  window.removeEventListener('popstate', routerHeard);
  return routerHeard;
}

describe('leave guard', () => {
  it('asks before moving elsewhere only while held, and never for the held location itself', () => {
    const confirm = stubConfirm(false);
    const { rerender } = render(
      <Router>
        <Holder active={false} />
      </Router>,
    );
    expect(mayLeave('/editorial/d1')).toBe(true);
    rerender(
      <Router>
        <Holder active />
      </Router>,
    );
    expect(mayLeave(HELD)).toBe(true);
    expect(mayLeave('/editorial/d1')).toBe(false);
    expect(confirm).toHaveBeenCalledExactlyOnceWith('Leave and lose the edits?');
    confirm.mockReturnValue(true);
    expect(mayLeave('/editorial/d1')).toBe(true);
    cleanup();
    confirm.mockClear();
    expect(mayLeave('/editorial/d1')).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('puts a refused back or forward undone before the router hears of it, and lets an agreed one through', () => {
    const confirm = stubConfirm(false);
    render(
      <Router>
        <Holder active />
      </Router>,
    );
    expect(back('/editorial/d1')).not.toHaveBeenCalled();
    expect(window.location.pathname).toBe(HELD);
    confirm.mockReturnValue(true);
    expect(back('/editorial/d1')).toHaveBeenCalledOnce();
    expect(window.location.pathname).toBe('/editorial/d1');
  });

  it('holds the closing of the page only while held', () => {
    const { rerender } = render(
      <Router>
        <Holder active />
      </Router>,
    );
    expect(window.dispatchEvent(new Event('beforeunload', { cancelable: true }))).toBe(false);
    rerender(
      <Router>
        <Holder active={false} />
      </Router>,
    );
    expect(window.dispatchEvent(new Event('beforeunload', { cancelable: true }))).toBe(true);
  });
});
