import type { Locator, Page } from 'playwright-core';

/** The editorial entry: the editor name and the document cards. */
export class DocumentListPage {
  readonly nameField: Locator;

  constructor(readonly page: Page) {
    this.nameField = page.getByLabel('Your Name');
  }

  card(name: string): Locator {
    return this.page.getByTestId('document-card').filter({ hasText: name });
  }

  /** The section ("In Progress" or "Completed") that holds a document's card. */
  async sectionOf(name: string): Promise<string> {
    return this.card(name).locator('xpath=ancestor::section/h2').innerText();
  }
}

/** One document: progress, segments with their claims, the merge card. */
export class WorkspacePage {
  readonly heading: Locator;
  readonly progress: Locator;
  readonly banner: Locator;
  readonly mergeCard: Locator;
  readonly mergeButton: Locator;

  constructor(readonly page: Page) {
    this.heading = page.getByRole('heading', { level: 1 });
    this.progress = page.getByTestId('progress-card');
    this.banner = page.getByRole('alert');
    this.mergeCard = page.getByTestId('merge-card');
    this.mergeButton = page.getByRole('button', { name: 'Merge & Export' });
  }

  row(file: string): Locator {
    return this.page.getByTestId('segment-row').filter({ hasText: file });
  }

  status(file: string): Promise<string | null> {
    return this.row(file).getAttribute('data-status');
  }

  /** The labels of a row's buttons, in order. */
  buttons(file: string): Promise<string[]> {
    return this.row(file).getByRole('button').allInnerTexts();
  }

  claimer(file: string): Locator {
    return this.row(file).getByTestId('segment-claimer');
  }

  button(file: string, label: 'Grab' | 'Review' | 'Release' | 'View'): Locator {
    return this.row(file).getByRole('button', { name: label, exact: true });
  }

  exportButton(format: string): Locator {
    return this.mergeCard.getByRole('button', { name: format.toUpperCase(), exact: true });
  }

  captionLink(format: 'vtt' | 'srt'): Locator {
    return this.mergeCard.getByRole('link', { name: format.toUpperCase(), exact: true });
  }
}
