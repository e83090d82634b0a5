// Fixtures every view test uses: a router at a given location, settling of pending work, a file of
// any size, the confirmation dialog answered by the test.
import { act, render } from '@testing-library/preact';
import type { ComponentChildren } from 'preact';
import { vi } from 'vitest';
import { Route, Router, Switch } from 'wouter-preact';
import { memoryLocation } from 'wouter-preact/memory-location';
import { guardedNavigation } from '../components/leave-guard';

export function renderAt(path: string, routes: ComponentChildren) {
  const memory = memoryLocation({ path, record: true });
  const view = render(
    <Router hook={memory.hook} aroundNav={guardedNavigation}>
      <Switch>{routes}</Switch>
    </Router>,
  );
  return { ...view, memory };
}

export { Route };

/** Lets the pending promise chains of a step, and the redraws they cause, run to their end. */
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

/** A File whose size is faked, so a "6 GB" recording costs nothing. */
export function fakeFile(name: string, size: number, type = 'audio/wav'): File {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

/** The web view's confirmation dialog, answered by the test. */
export function stubConfirm(answer: boolean) {
  const confirm = vi.fn<(text?: string) => boolean>(() => answer);
  Object.defineProperty(window, 'confirm', { value: confirm, configurable: true, writable: true });
  return confirm;
}
