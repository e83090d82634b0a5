import type { Locator, Page } from 'playwright-core';

/** The Transcribe view: drop zone, processing options, job queue. */
export class TranscribePage {
  readonly dropZone: Locator;
  readonly fileInput: Locator;
  readonly rows: Locator;
  readonly error: Locator;

  constructor(readonly page: Page) {
    this.dropZone = page.getByTestId('drop-zone');
    this.fileInput = page.getByTestId('file-input');
    this.rows = page.getByTestId('job-row');
    this.error = page.getByRole('alert');
  }

  row(filename: string): Locator {
    return this.rows.filter({ has: this.page.getByTestId('job-name').getByText(filename, { exact: true }) });
  }

  /** Drops files on the zone the way a file manager does: a drop event carrying a DataTransfer. */
  async drop(files: { name: string; bytes: Buffer; type?: string }[]): Promise<void> {
    const payload = files.map((f) => ({ name: f.name, type: f.type ?? 'audio/wav', data: f.bytes.toString('base64') }));
    const transfer = await this.page.evaluateHandle((items) => {
      const dt = new DataTransfer();
      for (const item of items) {
        const raw = atob(item.data);
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
        dt.items.add(new File([bytes], item.name, { type: item.type }));
      }
      return dt;
    }, payload);
    await this.dropZone.dispatchEvent('dragenter', { dataTransfer: transfer });
    await this.dropZone.dispatchEvent('dragover', { dataTransfer: transfer });
    await this.dropZone.dispatchEvent('drop', { dataTransfer: transfer });
  }

  /**
   * Starts recording every change of the queue rows (status and bar width per file name), so a
   * test can check the order of states a row went through, however quickly they passed.
   */
  async recordRows(): Promise<void> {
    await this.page.evaluate(() => {
      const w = window as unknown as { __rowLog: { name: string; status: string; bar: string }[] };
      w.__rowLog = [];
      const last = new Map<string, string>();
      const snapshot = () => {
        for (const row of document.querySelectorAll<HTMLElement>('[data-testid="job-row"]')) {
          const name = row.querySelector('[data-testid="job-name"]')?.textContent ?? '';
          const status = row.dataset.status ?? '';
          const bar = row.querySelector<HTMLElement>('[data-testid="job-bar"]')?.style.width ?? '';
          const key = `${status}|${bar}`;
          if (last.get(name) !== key) {
            last.set(name, key);
            w.__rowLog.push({ name, status, bar });
          }
        }
      };
      new MutationObserver(snapshot).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
      snapshot();
    });
  }

  /**
   * Starts noting whether the drop zone ever says "Uploading...": a batch on the local server can
   * be up before a locator has looked even once.
   */
  async recordUploading(): Promise<void> {
    await this.page.evaluate(() => {
      const w = window as unknown as { __uploadingSeen: boolean };
      w.__uploadingSeen = false;
      const check = () => {
        if (document.body.textContent?.includes('Uploading...')) w.__uploadingSeen = true;
      };
      new MutationObserver(check).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  }

  async uploadingSeen(): Promise<boolean> {
    return this.page.evaluate(() => (window as unknown as { __uploadingSeen: boolean }).__uploadingSeen);
  }

  async rowLog(filename: string): Promise<{ status: string; bar: string }[]> {
    const log = await this.page.evaluate(
      () => (window as unknown as { __rowLog: { name: string; status: string; bar: string }[] }).__rowLog,
    );
    return log.filter((entry) => entry.name === filename).map(({ status, bar }) => ({ status, bar }));
  }
}

/** The Results view: the picker and one transcript. */
export class ResultsPage {
  readonly title: Locator;
  readonly summary: Locator;
  readonly chips: Locator;
  readonly rows: Locator;
  readonly filter: Locator;
  readonly copyButton: Locator;
  readonly downloads: Locator;
  readonly voicePanel: Locator;
  readonly nameField: Locator;

  constructor(readonly page: Page) {
    this.title = page.getByTestId('transcript-title');
    this.summary = page.getByTestId('transcript-summary');
    this.chips = page.getByTestId('speaker-chip');
    this.rows = page.getByTestId('segment-row');
    this.filter = page.getByPlaceholder('Search transcript...');
    this.copyButton = page.getByRole('button', { name: /^(Copy|Copied)$/ });
    this.downloads = page.getByTestId('download-button');
    this.voicePanel = page.getByTestId('voice-panel');
    this.nameField = page.getByPlaceholder('Name (e.g. Alice)');
  }

  download(format: string): Locator {
    return this.downloads.filter({ hasText: `.${format}` });
  }

  /** Opens the voice-profile panel of the chip whose text starts with the label or its name. */
  async openVoicePanel(chipIndex: number): Promise<void> {
    await this.page.getByTitle('Save voice profile').nth(chipIndex).click();
    await this.voicePanel.waitFor();
  }
}

/** The Speaker profiles view. */
export class SpeakersPage {
  readonly cards: Locator;
  readonly empty: Locator;
  readonly editField: Locator;

  constructor(readonly page: Page) {
    this.cards = page.getByTestId('profile-card');
    this.empty = page.getByText('No speaker profiles yet');
    this.editField = page.getByLabel('Profile name');
  }

  card(name: string): Locator {
    return this.cards.filter({ has: this.page.getByTestId('profile-name').getByText(name, { exact: true }) });
  }
}
