import type { Locator } from 'playwright-core';
import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { editorialSeed, withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import type { WireRow as Row, WireSegment } from './harness/wire';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney(withEditorialDocument);

const TITLE = 'Council Regular Meeting';

/** Local date-time text, as a clerk types a meeting's start: the 12th of the month before this one. */
function lastMonth(): { start: string; label: string } {
  const at = new Date();
  at.setDate(1);
  at.setMonth(at.getMonth() - 1);
  const month = at.getMonth() + 1;
  const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  return {
    start: `${at.getFullYear()}-${String(month).padStart(2, '0')}-12T18:00:00`,
    label: `${months[month - 1]} ${at.getFullYear()}`,
  };
}

/** The document reviewed segment by segment (one row corrected, the speakers named) and merged. */
async function mergeDocument(): Promise<void> {
  const seed = await editorialSeed();
  const { server } = journey;
  const segments = await server.json<WireSegment[]>(`/api/editorial/documents/${seed.documentId}/segments`);
  const editor = encodeURIComponent('Ana');
  for (const [i, segment] of segments.entries()) {
    const rows = segment.transcript_segments.map((row) => ({
      ...row,
      speaker: i === 1 ? 'Ben Okafor' : 'Ada Chair',
    }));
    await server.json(`/api/editorial/segments/${segment.id}/claim?editor_name=${editor}`, { method: 'POST' });
    await server.json(`/api/editorial/segments/${segment.id}/start-review?editor_name=${editor}`, { method: 'POST' });
    await server.json(`/api/editorial/segments/${segment.id}/submit-review`, {
      method: 'POST',
      body: { editor_name: 'Ana', segments: rows },
    });
  }
  await server.json(`/api/editorial/documents/${seed.documentId}/merge`, { method: 'POST' });
}

/** A published meeting of the body; with the document, its attendees and a timed agenda. */
async function publishMeeting(title: string, body: string, start: string, documentId?: string): Promise<string> {
  const { server } = journey;
  const meeting = await server.json<{ id: string | number }>('/api/meetings', {
    method: 'POST',
    body: { title, meeting_type: 'regular', body_name: body, scheduled_start: start, document_id: documentId ?? null },
  });
  if (documentId !== undefined) {
    for (const [name, role] of [
      ['Ada Chair', 'chair'],
      ['Ben Okafor', 'vice_chair'],
      ['Cy Member', 'member'],
    ]) {
      await server.json(`/api/meetings/${meeting.id}/attendees`, {
        method: 'POST',
        body: { name, role, attendance: 'present' },
      });
    }
    for (const [n, item, at] of [
      ['1', 'Call to order', 0],
      ['2', 'Reading', 1.5],
      ['3', 'Not yet timed', null],
    ] as const) {
      await server.json(`/api/meetings/${meeting.id}/agenda`, {
        method: 'POST',
        body: { item_number: n, title: item, item_type: 'discussion', video_timestamp: at },
      });
    }
  }
  await server.json(`/api/meetings/${meeting.id}/publish`, { method: 'POST' });
  return String(meeting.id);
}

/** The row the viewer must highlight at time t: the first that covers it, start inclusive. */
function activeAt(rows: Row[], t: number): number {
  return rows.findIndex((row) => row.start <= t && t < row.end);
}

async function currentTime(video: Locator): Promise<number> {
  return video.evaluate((v: HTMLVideoElement) => v.currentTime);
}

interface Published {
  meetingId: string;
  start: string;
  label: string;
  rows: Row[];
  word: string;
}

let published: Promise<Published> | undefined;

/**
 * Once per file: the document merged, the meeting of last month published with it beside another
 * body's meeting and a withdrawn one, an index point, and a word said in the recording.
 */
function publishedArchive(): Promise<Published> {
  published ??= (async () => {
    const seed = await editorialSeed();
    await mergeDocument();
    const { start, label } = lastMonth();
    const meetingId = await publishMeeting(TITLE, 'City Council', start, seed.documentId);
    await publishMeeting('Parks Board Session', 'Parks Board', start);
    await publishMeeting('Draft Meeting', 'City Council', start).then((id) =>
      journey.server.json(`/api/meetings/${id}/unpublish`, { method: 'POST' }),
    );
    await journey.server.json('/api/index-points', {
      method: 'POST',
      body: { document_id: seed.documentId, label: 'Opening remarks', video_timestamp: 0.5, created_by: 'Clerk' },
    });
    const { segments: rows } = await journey.server.json<{ segments: Row[] }>(
      `/api/archive/meetings/${meetingId}/transcript`,
    );
    expect(rows.length).toBeGreaterThan(2);
    const word = rows.flatMap((r) => r.text.split(/\s+/)).find((w) => /^[a-z]{6,}$/i.test(w));
    expect(word, 'the recordings were transcribed into words').toBeTruthy();
    return { meetingId, start, label, rows, word: word! };
  })();
  return published;
}

describe('the public archive', () => {
  it('finds last month’s meeting by body and by a spoken word, plays it with its transcript and captions, and downloads the VTT', async () => {
    const { meetingId, start, label, rows, word } = await publishedArchive();
    const { page } = journey;
    await connectedAt(journey, '/archive');
    const month = page.getByTestId('archive-month');
    const cards = page.getByTestId('archive-card');
    await page.getByText('No published meetings for this period.').waitFor();
    await journey.audit('the archive of an empty month');
    await page.getByRole('button', { name: 'Previous month' }).click();
    await expect.poll(() => month.innerText()).toBe(label);
    await expect.poll(() => cards.count()).toBe(2);
    expect((await cards.allInnerTexts()).join('\n')).not.toContain('Draft Meeting');
    await journey.audit('the archive of a month');

    await page.getByLabel('Body', { exact: true }).selectOption('City Council');
    await expect.poll(() => cards.count()).toBe(1);
    expect(await cards.first().innerText()).toContain(TITLE);
    expect(await cards.first().innerText()).toContain(start.slice(0, 10));

    await page.getByPlaceholder('Search archive...').fill(word!);
    await page.getByPlaceholder('Search archive...').press('Enter');
    const hits = page.getByTestId('archive-hit');
    await hits.first().waitFor();
    const count = await hits.count();
    expect(await page.getByText(/^\d+ results?$/).innerText()).toBe(`${count} result${count === 1 ? '' : 's'}`);
    expect(await hits.first().innerText()).toContain(TITLE);
    expect((await hits.first().innerText()).toLowerCase()).toContain(word!.toLowerCase());
    await journey.audit('the archive search hits');

    await hits.first().click();
    await page.waitForURL(new RegExp(`/archive/${meetingId}$`));
    await page.getByRole('heading', { name: TITLE }).waitFor();
    const transcript = page.getByTestId('archive-transcript-row');
    await expect.poll(() => transcript.count()).toBe(rows.length);
    await page.getByRole('button', { name: /Opening remarks/ }).waitFor();
    expect(await page.getByText('(Vice_chair)').count()).toBe(1);
    expect(await page.getByText('(Member)').count()).toBe(0);
    await journey.audit('the archive meeting viewer');
    // The document's one camera part: no parts bar.
    expect(await page.getByRole('group', { name: 'Video parts' }).count()).toBe(0);

    // Play from the agenda's first item; the highlight follows the player.
    const video = page.getByTestId('archive-video');
    await video.waitFor();
    await page.getByRole('button', { name: /Call to order/ }).click();
    await expect.poll(() => currentTime(video)).toBeGreaterThan(0.3);
    const highlighted = () =>
      transcript.evaluateAll((els) => els.findIndex((el) => el.getAttribute('aria-current') === 'true'));
    await expect
      .poll(async () => {
        const shown = await highlighted();
        return shown >= 0 && shown === activeAt(rows, await currentTime(video));
      })
      .toBe(true);

    // Played to its end, a jump from the first row goes back to it; paused there, the row under
    // the player is highlighted and, with captions on, captioned.
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.ended), { timeout: 20_000 }).toBe(true);
    const end = await currentTime(video);
    await transcript.first().click();
    await expect.poll(() => currentTime(video)).toBeLessThan(end - 1);
    await video.evaluate((v: HTMLVideoElement) => v.pause());
    const at = await currentTime(video);
    expect(at).toBeGreaterThanOrEqual(rows[0].start);
    const active = activeAt(rows, at);
    await expect.poll(highlighted).toBe(active);
    const caption = page.getByTestId('archive-caption');
    const captions = page.getByRole('button', { name: 'Captions' });
    expect(await caption.count()).toBe(0);
    await captions.click();
    expect(await captions.getAttribute('aria-pressed')).toBe('true');
    if (active >= 0)
      await expect.poll(() => caption.innerText()).toBe(`[${rows[active].speaker}] ${rows[active].text}`);
    else expect(await caption.count()).toBe(0);
    await journey.audit('the archive meeting viewer with captions');
    await captions.click();
    await expect.poll(() => caption.count()).toBe(0);

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('link', { name: 'VTT' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`${TITLE} ${start.slice(0, 10)}.vtt`);
    const vtt = await readFile((await download.path())!, 'utf8');
    expect(vtt.startsWith('WEBVTT')).toBe(true);
    // The cues' text, lines joined, is the transcript's.
    const said = vtt
      .split('\n')
      .filter((line) => line !== '' && line !== 'WEBVTT' && !line.includes('-->') && !/^\d+$/.test(line))
      .join(' ');
    expect(said).toBe(rows.map((r) => r.text).join(' '));
  }, 180_000);

  it('by keyboard alone: last month’s meeting opened and watched from an agenda item with captions', async () => {
    const { rows } = await publishedArchive();
    const { page } = journey;
    const keys = await connectByKeyboard(journey, '/archive');
    const cards = page.getByTestId('archive-card');
    await keys.tabTo(page.getByRole('button', { name: 'Previous month' }));
    await keys.press('Enter');
    await keys.tabTo(cards.filter({ hasText: TITLE }));
    await journey.audit('the archive of a month, by keyboard');
    await keys.press('Enter');
    await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: TITLE }));
    await journey.audit('the archive meeting viewer, by keyboard');

    const video = page.getByTestId('archive-video');
    await keys.tabTo(page.getByRole('button', { name: /Call to order/ }));
    await keys.press('Enter');
    await expect.poll(() => currentTime(video)).toBeGreaterThan(0.3);
    const captions = page.getByRole('button', { name: 'Captions' });
    await keys.tabTo(captions, { back: true });
    await keys.press('Space');
    expect(await captions.getAttribute('aria-pressed')).toBe('true');
    const said = new Set(rows.map((r) => `[${r.speaker}] ${r.text}`));
    await expect.poll(async () => said.has(await page.getByTestId('archive-caption').innerText())).toBe(true);

    // Space on the focused player pauses it, as its own controls do.
    await keys.tabTo(video, { back: true });
    await keys.press('Space');
    await expect.poll(() => video.evaluate((v: HTMLVideoElement) => v.paused)).toBe(true);
  });
});
