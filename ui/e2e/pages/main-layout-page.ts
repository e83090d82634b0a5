import type { Locator, Page } from 'playwright-core';

/** The sidebar beside the content area, shown while connected. */
export class MainLayoutPage {
  readonly sidebar: Locator;
  readonly navigation: Locator;
  readonly content: Locator;

  constructor(readonly page: Page) {
    this.sidebar = page.locator('aside');
    this.navigation = page.getByRole('navigation', { name: 'Main' });
    this.content = page.locator('main');
  }

  item(label: string): Locator {
    return this.navigation.getByRole('button', { name: label, exact: true });
  }

  /** Labels of the items drawn as active. */
  async activeItems(): Promise<string[]> {
    return this.navigation.locator('[aria-current="page"]').allInnerTexts();
  }

  connection(text: 'Connected' | 'Disconnected'): Locator {
    return this.sidebar.getByText(text, { exact: true });
  }

  async waitUntilShown(): Promise<void> {
    await this.navigation.waitFor({ state: 'visible' });
  }
}
