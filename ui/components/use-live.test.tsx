import { act, cleanup, render, screen } from '@testing-library/preact';
import { useEffect, useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useLive, type Live } from './use-live';

afterEach(cleanup);

/** Answers that the test hands out in any order. */
function answers() {
  const pending = new Map<string, (text: string) => void>();
  return {
    ask: (id: string) => new Promise<string>((resolve) => pending.set(id, resolve)),
    answer: async (id: string, text: string) => {
      await act(async () => pending.get(id)!(text));
    },
  };
}

describe('useLive', () => {
  it('is one check for the life of the component, true while it is on screen', () => {
    const seen: Live[] = [];
    function View({ n }: { n: number }) {
      seen.push(useLive());
      return <p>{n}</p>;
    }
    const { rerender, unmount } = render(<View n={1} />);
    rerender(<View n={2} />);
    expect(seen[1]).toBe(seen[0]);
    expect(seen[0]()).toBe(true);
    unmount();
    expect(seen[0]()).toBe(false);
  });

  it('lets only the latest run of an effect apply, and none once the view has gone', async () => {
    const server = answers();
    const applied = vi.fn();
    function Record({ id }: { id: string }) {
      const live = useLive();
      const [text, setText] = useState('');
      useEffect(() => {
        const current = live.latest();
        void server.ask(id).then((answer) => {
          if (!current()) return;
          applied(answer);
          setText(answer);
        });
      }, [id, live]);
      return <p>{text}</p>;
    }
    const { rerender, unmount } = render(<Record id="a" />);
    rerender(<Record id="b" />);
    await server.answer('b', 'record b');
    await server.answer('a', 'record a');
    expect(screen.getByRole('paragraph').textContent).toBe('record b');

    rerender(<Record id="c" />);
    unmount();
    await server.answer('c', 'record c');
    expect(applied.mock.calls).toEqual([['record b']]);
  });

  it('keeps the runs of one Live apart from its plain check', () => {
    let live: Live | undefined;
    function View() {
      live = useLive();
      return null;
    }
    const { unmount } = render(<View />);
    const first = live!.latest();
    const second = live!.latest();
    expect([first(), second(), live!()]).toEqual([false, true, true]);
    unmount();
    expect([second(), live!()]).toEqual([false, false]);
  });
});
