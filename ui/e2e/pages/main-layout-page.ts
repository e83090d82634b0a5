import type { Locator, Page } from 'playwright-core';
import type { Journey } from '../harness/fixture';
import { ConnectPage } from './connect-page';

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

/** Opens the page at `path`, connects to the journey's server from the connect screen, as a user would. */
export async function connectedAt(journey: Journey, path = '/'): Promise<MainLayoutPage> {
  const { page, pageUrl, server } = journey;
  await page.goto(pageUrl + path);
  await new ConnectPage(page).connect(server.url);
  const main = new MainLayoutPage(page);
  await main.waitUntilShown();
  return main;
}
