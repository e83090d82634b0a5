import type { Page } from 'playwright-core';

/**
 * Answers the page's confirmation dialogs the way the test says: declined until `accept` is set.
 * Every dialog's text is kept, in order.
 */
export function answerDialogs(page: Page): { readonly messages: string[]; accept: boolean } {
  const answers = { messages: [] as string[], accept: false };
  page.on('dialog', (dialog) => {
    answers.messages.push(dialog.message());
    void (answers.accept ? dialog.accept() : dialog.dismiss());
  });
  return answers;
}
