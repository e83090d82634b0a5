// What the journeys of the segment editor share: the stored rows of a segment, and an editor
// who claims a segment and opens it.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import type { EditorialSeed } from './editorial-document';
import type { Journey } from './fixture';
import type { WireRow as Row, WireSegment } from './wire';
import { ConnectPage } from '../pages/connect-page';
import { DocumentListPage, WorkspacePage } from '../pages/editorial-pages';
import { MainLayoutPage } from '../pages/main-layout-page';
import { SegmentEditorPage } from '../pages/segment-editor-page';

export function segmentJourneys(journey: Journey) {
  async function storedSegment(seed: EditorialSeed, segmentId: string): Promise<WireSegment> {
    const segments = await journey.server.json<WireSegment[]>(`/api/editorial/documents/${seed.documentId}/segments`);
    const segment = segments.find((s) => String(s.id) === segmentId);
    if (segment === undefined) throw new Error(`segment ${segmentId} is gone`);
    return segment;
  }

  async function storedRows(seed: EditorialSeed, segmentId: string): Promise<Row[]> {
    return (await storedSegment(seed, segmentId)).transcript_segments;
  }

  /** An editor, connected and named, in the document's workspace, holding a claim on one segment. */
  async function claimed(page: Page, name: string, seed: EditorialSeed, file: string): Promise<WorkspacePage> {
    await page.goto(`${journey.pageUrl}/editorial`);
    await new ConnectPage(page).connect(journey.server.url);
    await new MainLayoutPage(page).waitUntilShown();
    const list = new DocumentListPage(page);
    await list.nameField.fill(name);
    await list.card(seed.name).waitFor();
    await journey.audit('the document list');
    await list.card(seed.name).click();
    const workspace = new WorkspacePage(page);
    await workspace.button(file, 'Grab').click();
    await workspace.button(file, 'Review').waitFor();
    await journey.audit('the workspace with a claimed segment');
    return workspace;
  }

  async function openEditor(workspace: WorkspacePage, file: string): Promise<SegmentEditorPage> {
    await workspace.button(file, 'Review').click();
    const editor = new SegmentEditorPage(workspace.page);
    await expect.poll(() => editor.heading.textContent()).toBe(file);
    await editor.row(0).waitFor();
    await journey.audit('the segment editor');
    return editor;
  }

  return { storedSegment, storedRows, claimed, openEditor };
}
