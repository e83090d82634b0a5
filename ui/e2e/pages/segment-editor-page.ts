import type { Locator, Page } from 'playwright-core';

/** The segment editor: transcript rows, footer, panels. */
export class SegmentEditorPage {
  readonly heading: Locator;
  readonly rows: Locator;
  readonly footer: Locator;
  readonly saveFailure: Locator;
  readonly saveButton: Locator;
  readonly submitButton: Locator;
  readonly indexToggle: Locator;
  readonly annotationsToggle: Locator;
  readonly indexPanel: Locator;
  readonly annotationTimeline: Locator;

  constructor(readonly page: Page) {
    this.heading = page.getByRole('heading', { level: 1 });
    this.rows = page.getByTestId('transcript-row');
    this.footer = page.locator('footer');
    this.saveFailure = page.getByTestId('save-failure');
    this.saveButton = page.getByRole('button', { name: 'Save', exact: true });
    this.submitButton = page.getByRole('button', { name: 'Submit Review' });
    this.indexToggle = page.getByRole('button', { name: 'Index', exact: true });
    this.annotationsToggle = page.getByRole('button', { name: 'Annotations', exact: true });
    this.indexPanel = page.getByTestId('index-points-panel');
    this.annotationTimeline = page.getByTestId('annotation-timeline');
  }

  row(n: number): Locator {
    return this.rows.nth(n);
  }

  speaker(n: number): Locator {
    return this.row(n).getByLabel('Speaker');
  }

  text(n: number): Locator {
    return this.row(n).getByLabel('Text');
  }

  async split(n: number): Promise<void> {
    await this.row(n).hover();
    await this.row(n).getByRole('button', { name: 'Split segment' }).click();
  }

  async texts(): Promise<string[]> {
    return this.rows.getByLabel('Text').evaluateAll((areas) => areas.map((a) => (a as HTMLTextAreaElement).value));
  }
}
