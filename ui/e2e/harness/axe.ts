// axe-core, run inside the journey's page on what it shows at that moment.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Page } from 'playwright-core';
import type { AxeResults, Result } from 'axe-core';

/**
 * axe waits for its own zero-delay timers between rules. A journey may hold the page's clock still
 * (its timers then never fire), so within axe those run as message tasks, which no clock holds.
 */
const source = `(function (setTimeout) {
${readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')}
})(function (callback, delay, ...args) {
  if (delay > 1) return window.setTimeout(callback, delay, ...args);
  const channel = new MessageChannel();
  channel.port1.onmessage = () => callback(...args);
  channel.port2.postMessage(0);
  return 0;
});`;

/** One line per rule broken, with the first few elements that break it and why. */
export function describeViolations(violations: readonly Result[]): string {
  return violations
    .map((v) => {
      const nodes = v.nodes
        .slice(0, 5)
        .map((n) => `    ${n.target.join(' ')}: ${n.failureSummary?.replace(/\s+/g, ' ')}`);
      const more = v.nodes.length > 5 ? [`    … and ${v.nodes.length - 5} more`] : [];
      return [`  ${v.id} (${v.impact}): ${v.help}`, ...nodes, ...more].join('\n');
    })
    .join('\n');
}

/** Fails, naming each rule and element, when axe finds any violation in the page as it stands. */
export async function expectNoViolations(page: Page, what: string): Promise<void> {
  // A full load (a reload, a new document) drops the script, so it is looked for each time.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(source);
  const violations = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<AxeResults> } }).axe;
    return (await axe.run(document, { resultTypes: ['violations'] })).violations;
  });
  if (violations.length > 0) {
    throw new Error(
      `axe found ${violations.length} violation(s) in ${what} (${page.url()}):\n${describeViolations(violations)}`,
    );
  }
}
