import type { Locator, Page } from 'playwright-core';

export const CONNECT_FAILED = 'Could not connect. Check the server URL and ensure the backend is running.';

/** The screen shown while no server is connected. */
export class ConnectPage {
  readonly heading: Locator;
  readonly urlField: Locator;
  readonly connectButton: Locator;
  readonly error: Locator;

  constructor(readonly page: Page) {
    this.heading = page.getByRole('heading', { name: 'Quorvane' });
    this.urlField = page.getByLabel('Server URL');
    this.connectButton = page.getByRole('button', { name: /^(Connect|Connecting\.\.\.)$/ });
    this.error = page.getByRole('alert');
  }

  async typeUrl(url: string): Promise<void> {
    await this.urlField.fill(url);
  }

  /** Types the address and starts the connect the way a user would: Enter or the button. */
  async connect(url: string, via: 'enter' | 'button' = 'button'): Promise<void> {
    await this.typeUrl(url);
    if (via === 'enter') await this.urlField.press('Enter');
    else await this.connectButton.click();
  }
}
