import type { Page } from 'playwright-core';

/** RIGHT-TO-LEFT OVERRIDE: reverses what follows it up to the end of its paragraph or isolate. */
export const RLO = '\u202E';

/**
 * The text nodes whose characters the page draws out of their order, on one line. The journeys'
 * text is left-to-right only, so a reversed run is an override in some server text that was not
 * isolated and reached the text after it.
 */
export async function reorderedText(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const skipped = /[\s\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = (node as Text).data;
      let previous: DOMRect | null = null;
      for (let i = 0; i < Math.min(text.length, 400); i++) {
        if (skipped.test(text[i])) continue;
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const box = range.getBoundingClientRect();
        if (box.width === 0) continue;
        if (previous && Math.abs(box.top - previous.top) < 1 && box.left < previous.left - 0.5) {
          const parent = node.parentElement;
          found.push(`"${text.slice(0, 80)}" in <${parent?.tagName.toLowerCase()} class="${parent?.className}">`);
          break;
        }
        previous = box;
      }
    }
    return found;
  });
}
