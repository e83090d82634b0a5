import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EDITOR_BINDINGS, parseBinding } from '../../../client/hotkeys';
import { matchesBinding, useHotkeys, type HotkeyHandlers } from './hotkeys';

const plain = { ctrlKey: false, shiftKey: false, altKey: false };

it.each([
  ['a space bar press is "space"', 'space', { ...plain, key: ' ' }, true],
  ['key values compare without case', 'f3', { ...plain, key: 'F3' }, true],
  ['ctrl+s with Ctrl and a capital S', 'ctrl+s', { ...plain, key: 'S', ctrlKey: true }, true],
  ['a held modifier the binding does not name', 'space', { ...plain, key: ' ', shiftKey: true }, false],
  ['a required modifier not held', 'ctrl+s', { ...plain, key: 's' }, false],
  ['alt is not ctrl', 'ctrl+s', { ...plain, key: 's', altKey: true }, false],
  ['another key', 'f3', { ...plain, key: 'F4' }, false],
])('%s', (_, binding, event, matches) => {
  expect(matchesBinding({ ...event, metaKey: true } as KeyboardEvent, parseBinding(binding))).toBe(matches);
});

function Harness({ handlers, enabled }: { handlers: HotkeyHandlers; enabled?: boolean }) {
  useHotkeys(EDITOR_BINDINGS, handlers, enabled);
  return (
    <div>
      <input data-testid="input" />
      <textarea data-testid="textarea" />
      <select data-testid="select" />
      <button type="button" data-testid="button">
        x
      </button>
    </div>
  );
}

function press(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  fireEvent(target, event);
  return event;
}

describe('the matcher on the window', () => {
  afterEach(cleanup);

  function mount(enabled?: boolean) {
    const handlers = { play_pause: vi.fn(), rewind: vi.fn(), forward: vi.fn(), save: vi.fn() };
    const view = render(<Harness handlers={handlers} enabled={enabled} />);
    return { handlers, view };
  }

  it('runs the bound action outside fields and keeps the page from scrolling', () => {
    const { handlers } = mount();
    const space = press(screen.getByTestId('button'), ' ');
    expect(space.defaultPrevented).toBe(true);
    press(document.body, 'F3');
    press(document.body, 'F4');
    expect([handlers.play_pause, handlers.rewind, handlers.forward].map((h) => h.mock.calls.length)).toEqual([1, 1, 1]);
    const shiftSpace = press(document.body, ' ', { shiftKey: true });
    expect(shiftSpace.defaultPrevented).toBe(false);
    expect(handlers.play_pause).toHaveBeenCalledOnce();
  });

  it.each(['input', 'textarea', 'select'])('leaves Space and F3 to a focused %s, but Ctrl+S saves', (id) => {
    const { handlers } = mount();
    const field = screen.getByTestId(id);
    expect(press(field, ' ').defaultPrevented).toBe(false);
    expect(press(field, 'F3').defaultPrevented).toBe(false);
    expect(handlers.play_pause).not.toHaveBeenCalled();
    expect(handlers.rewind).not.toHaveBeenCalled();
    expect(press(field, 's', { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(handlers.save).toHaveBeenCalledOnce();
  });

  it('leaves Space and Enter to a button the keyboard focused, but not its other keys', () => {
    const { handlers } = mount();
    const button = screen.getByTestId('button');
    button.focus();
    expect(press(button, ' ').defaultPrevented).toBe(false);
    expect(press(button, 'Enter').defaultPrevented).toBe(false);
    expect(handlers.play_pause).not.toHaveBeenCalled();
    expect(press(button, 'F3').defaultPrevented).toBe(true);
    expect(handlers.rewind).toHaveBeenCalledOnce();
  });

  it('runs the handler registered at the moment of the key', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Harness handlers={{ save: first }} />);
    rerender(<Harness handlers={{ save: second }} />);
    press(document.body, 's', { ctrlKey: true });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    const unhandled = press(document.body, 'F3');
    expect(unhandled.defaultPrevented).toBe(true);
  });

  it('stops listening when disabled or closed', () => {
    const { handlers, view } = mount(false);
    press(document.body, ' ');
    expect(handlers.play_pause).not.toHaveBeenCalled();
    view.rerender(<Harness handlers={handlers} />);
    press(document.body, ' ');
    expect(handlers.play_pause).toHaveBeenCalledOnce();
    view.unmount();
    press(document.body, ' ');
    expect(handlers.play_pause).toHaveBeenCalledOnce();
  });
});
