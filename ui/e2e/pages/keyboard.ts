import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';
import type { Journey } from '../harness/fixture';
import { ConnectPage } from './connect-page';

interface FocusState {
  /** Empty when the focus is where a keyboard user can see it; else what is wrong. */
  problem: string;
  /** The focused element, for messages: its tag and name. */
  focused: string;
  isTarget: boolean;
}

/**
 * What holds the focus, and whether it shows: not the body, on screen, not transparent, and marked
 * by an outline (the page's one focus mark).
 */
function inspectFocus(target: Element | null): FocusState {
  const el = document.activeElement;
  const name = (e: Element) =>
    e.getAttribute('aria-label') || (e.textContent ?? '').trim().slice(0, 40) || (e as HTMLInputElement).placeholder;
  if (el === null || el === document.body || el === document.documentElement) {
    return { problem: 'the focus is on the page body', focused: 'body', isTarget: false };
  }
  const focused = `<${el.tagName.toLowerCase()}> "${name(el)}"`;
  const style = getComputedStyle(el);
  let problem = '';
  if (el.getClientRects().length === 0 || style.visibility === 'hidden') problem = 'the focused element is not shown';
  for (let node: Element | null = el; node !== null && problem === ''; node = node.parentElement) {
    if (Number(getComputedStyle(node).opacity) === 0) problem = 'the focused element is transparent';
  }
  const transparent = /^rgba\(.*,\s*0\)$/.test(style.outlineColor) || style.outlineColor === 'transparent';
  // The focus may be on a part the browser draws inside the element (a date field's picker
  // button, a player's own controls): the element itself is then not :focus, and the browser
  // rings that part itself.
  const inBrowserPart = !el.matches(':focus');
  if (
    problem === '' &&
    !inBrowserPart &&
    (style.outlineStyle === 'none' || parseFloat(style.outlineWidth) < 1 || transparent)
  ) {
    problem = 'the focused element has no visible outline';
  }
  return { problem, focused, isTarget: el === target };
}

/**
 * A user with only a keyboard: Tab and Shift+Tab to move, arrows, Enter, Space and Escape to act,
 * and typing into fields. After every key the focus must be visible and never on the page's body.
 */
export class KeyboardUser {
  constructor(readonly page: Page) {}

  /** The focus as it is now. */
  private async focus(target?: Locator): Promise<FocusState> {
    const handle = target ? await target.elementHandle() : null;
    return this.page.evaluate(inspectFocus, handle);
  }

  /** Waits until the focus settles somewhere visible (a key may start a route change). */
  async expectFocusShown(): Promise<void> {
    await expect
      .poll(async () => {
        const state = await this.focus();
        return state.problem === '' ? '' : `${state.problem}: ${state.focused}`;
      })
      .toBe('');
  }

  /** Presses a key (such as "Enter", "Space", "ArrowDown"), then checks the focus. */
  async press(key: string): Promise<void> {
    await this.page.keyboard.press(key);
    await this.expectFocusShown();
  }

  /** Types text into the focused field. */
  async type(text: string): Promise<void> {
    await this.page.keyboard.type(text);
  }

  /** Replaces what the focused field holds with `text`, as typing over a selection does. */
  async replaceText(text: string): Promise<void> {
    await this.page.keyboard.press('ControlOrMeta+A');
    await this.page.keyboard.type(text);
  }

  /**
   * Tabs forward (or back) until `target` has the focus, checking every stop on the way. Past the
   * page's last control the focus leaves the page (the body holds it) until the next Tab.
   */
  async tabTo(target: Locator, { back = false, max = 60 } = {}): Promise<void> {
    await target.waitFor();
    if ((await this.focus(target)).isTarget) return;
    const stops: string[] = [];
    for (let i = 0; i < max; i++) {
      await this.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
      const state = await this.focus(target);
      const outside = state.focused === 'body' && stops.at(-1) !== 'body';
      if (state.problem !== '' && !outside) {
        throw new Error(`after ${[...stops, state.focused].join(', ')}: ${state.problem}`);
      }
      if (state.isTarget) return;
      stops.push(state.focused);
    }
    throw new Error(`${max} Tabs did not reach the element; passed ${stops.join(', ')}`);
  }

  /** Waits until `target` holds the focus (the heading of a view that just opened). */
  async expectFocusOn(target: Locator): Promise<void> {
    await target.waitFor();
    await expect
      .poll(async () => {
        const state = await this.focus(target);
        if (state.problem !== '') return `${state.problem}: ${state.focused}`;
        return state.isTarget ? '' : `the focus is on ${state.focused}`;
      })
      .toBe('');
  }
}

/**
 * Opens the page at `path` and connects from the connect screen by keyboard: the address typed
 * into the field that has the focus, then Enter. The view's heading then takes the focus.
 */
export async function connectByKeyboard(journey: Journey, path = '/'): Promise<KeyboardUser> {
  const { page, pageUrl, server } = journey;
  await page.goto(pageUrl + path);
  const keys = new KeyboardUser(page);
  await keys.expectFocusOn(new ConnectPage(page).urlField);
  await keys.replaceText(server.url);
  await keys.press('Enter');
  await keys.expectFocusOn(page.getByRole('main').getByRole('heading', { level: 1 }));
  return keys;
}
