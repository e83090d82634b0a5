import { describe, expect, it } from 'vitest';
import { editorialSeed, withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import { segmentJourneys } from './harness/segment-journeys';
import { DocumentListPage, WorkspacePage } from './pages/editorial-pages';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';
import { SegmentEditorPage } from './pages/segment-editor-page';

const journey = useJourney(withEditorialDocument);
/** The editor saves 10 s after the last change; the wait allows for a busy machine. */
const AUTOSAVE_WAIT = { timeout: 30_000 };

const { storedSegment, storedRows, claimed, openEditor } = segmentJourneys(journey);

describe('segment editor', () => {
  it('an editor corrects a segment against its video, marks it, and submits it', async () => {
    const seed = await editorialSeed();
    const video = seed.segments.find((s) => s.has_video)!;
    const original = await storedRows(seed, video.id);
    expect(original.length).toBeGreaterThan(0);
    const page = journey.page;
    const editor = await openEditor(await claimed(page, 'Ana', seed, video.original_filename), video.original_filename);

    // Opening started the review, and the video plays from the server with its waveform.
    await expect.poll(async () => (await storedSegment(seed, video.id)).status).toBe('in_review');
    await expect.poll(() => page.locator('video').evaluate((v) => (v as HTMLVideoElement).duration)).toBeGreaterThan(1);
    await page.locator('canvas').waitFor();

    // A speaker and a word corrected, the first row split in two.
    const first = original[0];
    const words = first.text.split(' ');
    const corrected = ['Corrected', ...words.slice(1)].join(' ');
    await editor.speaker(0).fill('Chair');
    await editor.text(0).fill(corrected);
    await editor.split(0);
    expect(await editor.rows.count()).toBe(original.length + 1);
    await expect.poll(() => editor.footer.innerText()).toContain('Unsaved changes');

    const half = Math.ceil(words.length / 2);
    const mid = (first.start + first.end) / 2;
    const expected = [
      { ...first, speaker: 'Chair', end: mid, text: ['Corrected', ...words.slice(1)].slice(0, half).join(' ') },
      { start: mid, end: first.end, speaker: 'Chair', text: words.slice(half).join(' ') },
      ...original.slice(1),
    ];
    await expect.poll(() => storedRows(seed, video.id), AUTOSAVE_WAIT).toEqual(expected);
    await expect.poll(() => editor.footer.innerText()).toContain('All changes saved');
    await expect.poll(() => page.getByText(/^Saved \d+s ago$/).isVisible()).toBe(true);

    // An index point and an annotation at the player's position; the annotation resolved.
    await editor.indexToggle.click();
    await editor.indexPanel.getByPlaceholder('Label...').fill('Roll call');
    await editor.indexPanel.getByPlaceholder('Label...').press('Enter');
    await editor.indexPanel.getByTestId('index-point').filter({ hasText: 'Roll call' }).waitFor();
    await editor.annotationsToggle.click();
    await editor.annotationTimeline.getByRole('button', { name: '+ Add' }).click();
    await editor.annotationTimeline.getByPlaceholder('Label...').fill('Check the name');
    await editor.annotationTimeline.getByRole('button', { name: 'Add', exact: true }).click();
    const note = editor.annotationTimeline.getByTestId('annotation-row').filter({ hasText: 'Check the name' });
    // Stored, and the entry row closed: until then the pointer rests on its button's hover colour.
    await note.waitFor();
    await journey.audit('the segment editor with its index and annotations');
    await note.hover();
    await note.getByRole('button', { name: 'Resolve annotation' }).click();
    await note.waitFor({ state: 'detached' });
    await editor.annotationTimeline.getByTestId('annotation-marker').waitFor();
    const points = await journey.server.json<Record<string, unknown>[]>(
      `/api/index-points?document_id=${seed.documentId}`,
    );
    expect(points.map((p) => [p.label, p.category, p.created_by])).toEqual([['Roll call', 'topic', 'Ana']]);
    const notes = await journey.server.json<Record<string, unknown>[]>(
      `/api/annotations?document_id=${seed.documentId}`,
    );
    expect(notes.map((n) => [n.label, n.annotation_type, n.resolved])).toEqual([['Check the name', 'bookmark', true]]);

    await editor.submitButton.click();
    await page.getByText('Review submitted successfully!').waitFor();
    const workspace = new WorkspacePage(page);
    await workspace.row(video.original_filename).waitFor();
    await expect.poll(() => workspace.status(video.original_filename)).toBe('reviewed');
    await expect.poll(() => workspace.row(video.original_filename).innerText()).toContain('Reviewed');
    await journey.audit('the workspace after the review');
  }, 180_000);

  it('keeps the edits while the server is away and saves them by itself when it is back', async () => {
    const seed = await editorialSeed();
    const audio = seed.segments.find((s) => !s.has_video)!;
    const original = await storedRows(seed, audio.id);
    const page = journey.page;
    const editor = await openEditor(await claimed(page, 'Ben', seed, audio.original_filename), audio.original_filename);

    await editor.text(0).fill('Said while the server was away.');
    await journey.server.stop();
    await editor.saveFailure.waitFor(AUTOSAVE_WAIT);
    expect(await editor.saveFailure.innerText()).toMatch(/^Not saved — will retry: /);
    await journey.audit('the segment editor with a failed save');
    expect(await editor.footer.innerText()).toContain('Unsaved changes');
    expect((await editor.texts())[0]).toBe('Said while the server was away.');

    // Leaving now would lose the edits: the back button and the browser's back both ask, and
    // staying keeps them.
    const editorUrl = page.url();
    for (const leave of [() => page.getByTitle('Back').click(), () => page.goBack()]) {
      const asked = new Promise<string>((resolve) =>
        page.once('dialog', (dialog) => {
          resolve(dialog.message());
          void dialog.dismiss();
        }),
      );
      await leave();
      expect(await asked).toMatch(/not saved/);
      await expect.poll(() => page.url()).toBe(editorUrl);
      expect((await editor.texts())[0]).toBe('Said while the server was away.');
    }

    await journey.server.restart();
    await expect.poll(() => editor.footer.innerText(), AUTOSAVE_WAIT).toContain('All changes saved');
    expect(await editor.saveFailure.count()).toBe(0);
    expect(await storedRows(seed, audio.id)).toEqual([
      { ...original[0], text: 'Said while the server was away.' },
      ...original.slice(1),
    ]);
  }, 180_000);

  it('by keyboard alone: an editor claims a segment, corrects and splits a row, saves and submits', async () => {
    const seed = await editorialSeed();
    const segment = seed.segments[2];
    const file = segment.original_filename;
    const original = await storedRows(seed, segment.id);
    const page = journey.page;
    const keys = await connectByKeyboard(journey, '/editorial');
    const list = new DocumentListPage(page);
    await keys.tabTo(list.nameField);
    await keys.type('Cleo');
    await keys.tabTo(list.card(seed.name));
    await journey.audit('the document list, by keyboard');
    await keys.press('Enter');
    const workspace = new WorkspacePage(page);
    await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: seed.name }));
    await journey.audit('the document workspace, by keyboard');

    await keys.tabTo(workspace.button(file, 'Grab'));
    await keys.press('Enter');
    // The claimed row's buttons take the place of "Grab", and the focus with them.
    await keys.tabTo(workspace.button(file, 'Review'));
    await keys.press('Enter');
    const editor = new SegmentEditorPage(page);
    await keys.expectFocusOn(editor.heading);
    await editor.row(0).waitFor();
    await journey.audit('the segment editor, by keyboard');

    await keys.tabTo(editor.text(0));
    await keys.replaceText('Corrected by keyboard only');
    await keys.tabTo(editor.row(0).getByRole('button', { name: 'Split segment' }), { back: true });
    await keys.press('Enter');
    expect(await editor.rows.count()).toBe(original.length + 1);
    await keys.tabTo(editor.saveButton);
    await keys.press('Enter');
    await expect.poll(() => editor.footer.innerText()).toContain('All changes saved');
    await keys.expectFocusShown();

    await keys.tabTo(editor.submitButton);
    await keys.press('Enter');
    await page.getByText('Review submitted successfully!').waitFor();
    await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: seed.name }));
    await expect.poll(() => workspace.status(file)).toBe('reviewed');
    const rows = await storedRows(seed, segment.id);
    expect(rows.slice(0, 2).map((r) => r.text)).toEqual(['Corrected by', 'keyboard only']);
  }, 120_000);

  it('plays with the key an editor chose in Settings, also after a restart of the app and the server', async () => {
    const seed = await editorialSeed();
    const video = seed.segments.find((s) => s.has_video)!;
    const page = journey.page;
    const main = await connectedAt(journey, '/editorial');
    await new DocumentListPage(page).nameField.fill('Ana');
    await journey.audit('the document list');
    await main.item('Settings').click();
    const shortcuts = page.getByRole('region', { name: 'Keyboard Shortcuts' });
    await shortcuts.getByRole('button', { name: /^Play \/ Pause: Space$/ }).click();
    await shortcuts.getByText('Press keys…').waitFor();
    await journey.audit('a shortcut being recorded');
    await page.keyboard.press('k');
    await expect.poll(() => shortcuts.getByRole('status').innerText()).toBe('Saved');

    await journey.server.restart();
    await page.reload();
    await main.waitUntilShown();
    await page.goto(`${journey.pageUrl}/editorial/${seed.documentId}/segment/${video.id}`);
    const editor = new SegmentEditorPage(page);
    await expect.poll(() => editor.heading.textContent()).toBe(video.original_filename);
    await journey.audit('the segment editor with chosen keys');
    await expect
      .poll(() => page.getByTestId('key-hint').innerText())
      .toBe('K=play/pause | F3=rewind | F4=forward | Ctrl+S=save');
    expect(await page.getByTitle('Play/Pause (K)').count()).toBe(1);
    const player = page.locator('video');
    await expect.poll(() => player.evaluate((v: HTMLVideoElement) => v.readyState)).toBeGreaterThan(0);
    const paused = () => player.evaluate((v: HTMLVideoElement) => v.paused);
    await page.keyboard.press('Space');
    expect(await paused()).toBe(true);
    await page.keyboard.press('k');
    await expect.poll(paused).toBe(false);
    await page.keyboard.press('k');
    await expect.poll(paused).toBe(true);
  }, 120_000);
});
