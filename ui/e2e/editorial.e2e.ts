import type { Page } from 'playwright-core';
import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { editorialSeed, withEditorialDocument, type EditorialSeed } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import type { WireSegment } from './harness/wire';
import { ConnectPage } from './pages/connect-page';
import { DocumentListPage, WorkspacePage } from './pages/editorial-pages';
import { MainLayoutPage } from './pages/main-layout-page';

const journey = useJourney(withEditorialDocument);
const POLL = 5_000;

/**
 * On a page whose clock stands still, effects wait for animation frames too: the clock moves on in
 * small steps until the check holds, so what the page loads shows while no poll comes due.
 */
async function frozenUntil(page: Page, check: () => Promise<boolean>): Promise<void> {
  await expect
    .poll(async () => {
      await page.clock.runFor(50);
      return check();
    })
    .toBe(true);
}

/**
 * An editor at the document list, connected and named. With `frozen`, the page's timers stand
 * still from the connect on, so the workspace shows what it loaded until the test moves time on.
 */
async function editorAt(page: Page, name: string, frozen = false): Promise<DocumentListPage> {
  if (frozen) await page.clock.install();
  await page.goto(`${journey.pageUrl}/editorial`);
  const screen = new ConnectPage(page);
  await screen.urlField.waitFor();
  if (frozen) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await screen.connect(journey.server.url);
  await new MainLayoutPage(page).waitUntilShown();
  const list = new DocumentListPage(page);
  if (frozen) await frozenUntil(page, () => list.nameField.isVisible());
  await list.nameField.fill(name);
  return list;
}

async function openDocument(list: DocumentListPage, seed: EditorialSeed, frozen = false): Promise<WorkspacePage> {
  const last = seed.segments[2].original_filename;
  if (frozen) await frozenUntil(list.page, () => list.card(seed.name).isVisible());
  await list.card(seed.name).click();
  const workspace = new WorkspacePage(list.page);
  if (frozen) await frozenUntil(list.page, () => workspace.row(last).isVisible());
  await expect.poll(() => workspace.heading.textContent()).toBe(seed.name);
  await workspace.row(last).waitFor();
  return workspace;
}

/** A review as the segment editor sends it: start, then submit the (corrected) rows. */
async function review(seed: EditorialSeed, segmentId: string, editor: string, correct?: (text: string) => string) {
  const { server } = journey;
  const segments = await server.json<WireSegment[]>(`/api/editorial/documents/${seed.documentId}/segments`);
  const rows = segments.find((s) => String(s.id) === segmentId)?.transcript_segments ?? [];
  expect(rows.length).toBeGreaterThan(0);
  if (correct) rows[0] = { ...rows[0], text: correct(rows[0].text) };
  await server.json(`/api/editorial/segments/${segmentId}/start-review?editor_name=${encodeURIComponent(editor)}`, {
    method: 'POST',
  });
  await server.json(`/api/editorial/segments/${segmentId}/submit-review`, {
    method: 'POST',
    body: { editor_name: editor, segments: rows },
  });
}

/** WebVTT cues as [start, end, text], seconds; fails on anything that is not a well-formed file. */
function parseVtt(text: string): [number, number, string][] {
  const blocks = text
    .replace(/\r\n/g, '\n')
    .trim()
    .split(/\n{2,}/);
  expect(blocks[0]).toMatch(/^WEBVTT( |$)/);
  const time = (t: string) => {
    const [h, m, s] = t.split(':');
    return Number(h) * 3600 + Number(m) * 60 + Number(s);
  };
  return blocks.slice(1).map((block) => {
    const lines = block.split('\n');
    const at = lines.findIndex((line) => line.includes('-->'));
    const match = /^(\d{2,}:\d{2}:\d{2}\.\d{3}) --> (\d{2,}:\d{2}:\d{2}\.\d{3})/.exec(lines[at] ?? '');
    expect(match, `cue timing line in ${JSON.stringify(block)}`).not.toBeNull();
    return [time(match![1]), time(match![2]), lines.slice(at + 1).join('\n')];
  });
}

describe('editorial review', () => {
  it('two editors claim, review and merge one document, and its captions download', async () => {
    const seed = await editorialSeed();
    const [first, second, third] = seed.segments.map((s) => s.original_filename);

    const anaList = await editorAt(journey.page, 'Ana');
    await anaList.card(seed.name).waitFor();
    await journey.audit('the document list');
    expect(await anaList.sectionOf(seed.name)).toBe('In Progress');
    expect(await anaList.card(seed.name).innerText()).toContain('0/3 segments');
    const ana = await openDocument(anaList, seed);
    await journey.audit('the document workspace');
    expect(await ana.progress.innerText()).toMatch(/Progress: 0\/3 segments reviewed\s*0%/);

    // Ben's workspace keeps what it loaded until the test moves his clock on.
    const ben = await openDocument(await editorAt(await journey.openPage(), 'Ben', true), seed, true);
    for (const file of [first, second, third]) {
      expect(await ana.buttons(file)).toEqual(['Grab']);
      expect(await ben.buttons(file)).toEqual(['Grab']);
    }

    await ana.button(first, 'Grab').click();
    await expect.poll(() => ana.buttons(first)).toEqual(['Review', 'Release']);
    expect(await ana.claimer(first).innerText()).toBe('Ana');

    // Ben still sees the segment as available; the server refuses his claim and he is told why.
    await ben.button(first, 'Grab').click();
    await expect.poll(() => ben.banner.innerText()).toBe('Segment is already claimed by Ana');
    await journey.audit('the workspace with a refused claim', ben.page);
    await ben.page.clock.runFor(POLL);
    await expect.poll(() => ben.claimer(first).innerText()).toBe('Ana');
    expect(await ben.buttons(first)).toEqual([]);

    // Ben takes the other two; a release gives one back for a moment.
    await ben.button(second, 'Grab').click();
    await expect.poll(() => ben.buttons(second)).toEqual(['Review', 'Release']);
    expect(await ben.banner.count()).toBe(0);
    await ben.button(second, 'Release').click();
    await expect.poll(() => ben.buttons(second)).toEqual(['Grab']);
    await ben.button(second, 'Grab').click();
    await ben.button(third, 'Grab').click();
    await expect.poll(() => ben.buttons(third)).toEqual(['Review', 'Release']);
    await expect.poll(() => ana.claimer(third).innerText(), { timeout: 2 * POLL }).toBe('Ben');
    expect(await ana.buttons(second)).toEqual([]);

    // The reviews go through the server's review endpoints, as the segment editor sends them.
    const ids = seed.segments.map((s) => s.id);
    await review(seed, ids[0], 'Ana', () => 'Corrected by Ana.');
    await review(seed, ids[1], 'Ben');
    await review(seed, ids[2], 'Ben');

    await expect.poll(() => ana.mergeButton.isVisible(), { timeout: 2 * POLL }).toBe(true);
    for (const file of [first, second, third]) {
      expect(await ana.status(file)).toBe('reviewed');
      expect(await ana.buttons(file)).toEqual(['View']);
    }
    // The document and its segments are asked for independently; either may answer first.
    await expect.poll(() => ana.progress.innerText()).toMatch(/Progress: 3\/3 segments reviewed\s*100%/);

    await ana.mergeButton.click();
    await ana.mergeCard.getByText('Document merged successfully').waitFor();
    await ana.exportButton('json').waitFor();
    await journey.audit('the merged document with its exports');
    expect((await ana.mergeCard.getByRole('button').allInnerTexts()).sort()).toEqual(['DOCX', 'JSON', 'SRT', 'TXT']);

    const [json] = await Promise.all([ana.page.waitForEvent('download'), ana.exportButton('json').click()]);
    const merged = JSON.parse(await readFile((await json.path())!, 'utf8'));
    expect(JSON.stringify(merged)).toContain('Corrected by Ana.');

    const [vtt] = await Promise.all([ana.page.waitForEvent('download'), ana.captionLink('vtt').click()]);
    expect(vtt.suggestedFilename()).toBe(`${seed.name}.vtt`);
    const cues = parseVtt(await readFile((await vtt.path())!, 'utf8'));
    expect(cues.length).toBeGreaterThan(2);
    for (const [start, end, text] of cues) {
      expect(end).toBeGreaterThan(start);
      expect(text.trim()).not.toBe('');
    }
    for (let i = 1; i < cues.length; i++) expect(cues[i][0]).toBeGreaterThanOrEqual(cues[i - 1][0]);
    expect(cues[0][2]).toContain('Corrected by Ana.');
    // The segments follow one another: the third reading (part-01 2.99 s, part-02 3.29 s before
    // it, no overlap) is shifted past the first two, and nothing runs beyond the three together.
    expect(cues.at(-1)![0]).toBeGreaterThan(6);
    expect(cues.at(-1)![1]).toBeLessThanOrEqual(2.99 + 3.29 + 5.3 + 0.5);

    // The document is complete for Ben too, without the exports of Ana's visit.
    await ben.page.clock.runFor(POLL);
    await ben.mergeCard.getByText('Document merged successfully').waitFor();
    expect(await ben.mergeCard.getByRole('button').count()).toBe(0);
    await ben.page.getByTitle('Back').click();
    const benList = new DocumentListPage(ben.page);
    // The list of his first visit shows until the list's own refresh answers.
    await frozenUntil(ben.page, async () => (await benList.sectionOf(seed.name)) === 'Completed');
  }, 180_000);
});
