import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { answerDialogs } from './pages/dialogs';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';
import { ResultsPage, TranscribePage } from './pages/transcription-pages';
import { JOB_TIMEOUT_MS, TRANSCRIBING_JOURNEY_TIMEOUT_MS, useTwoVoiceRecording } from './pages/transcription-recording';

// Two jobs at a time, so the third of three dropped recordings is seen waiting.
const journey = useJourney({ serverArgs: ['--workers', '2'] });
const recording = useTwoVoiceRecording();

interface ServerResult {
  segments: { start: number; end: number; speaker: string; text: string }[];
  speakers: string[];
  output_files: Record<string, string>;
}

async function serverJson<T>(path: string): Promise<T> {
  const answer = await fetch(journey.server.url + path);
  expect(answer.ok).toBe(true);
  return (await answer.json()) as T;
}

const stamp = (s: number) => {
  const ms = Math.floor(s * 1000 + 1e-6);
  const p = (n: number, w = 2) => String(n).padStart(w, '0');
  return `${p(Math.floor(ms / 3_600_000))}:${p(Math.floor(ms / 60_000) % 60)}:${p(Math.floor(ms / 1000) % 60)}.${p(ms % 1000, 3)}`;
};

/** Checks that a text is SubRip: numbered cues, "HH:MM:SS,mmm --> HH:MM:SS,mmm", text, blank line. */
function srtCues(text: string) {
  const blocks = text
    .replace(/\r\n/g, '\n')
    .trim()
    .split(/\n{2,}/);
  return blocks.map((block, i) => {
    const [index, timing, ...lines] = block.split('\n');
    expect(index).toBe(String(i + 1));
    const m = /^(\d\d):(\d\d):(\d\d),(\d{3}) --> (\d\d):(\d\d):(\d\d),(\d{3})$/.exec(timing);
    expect(m, `cue ${i + 1} timing: ${timing}`).not.toBeNull();
    const secs = (h: string, mi: string, s: string, ms: string) => +h * 3600 + +mi * 60 + +s + +ms / 1000;
    const start = secs(m![1], m![2], m![3], m![4]);
    const end = secs(m![5], m![6], m![7], m![8]);
    expect(end).toBeGreaterThan(start);
    expect(lines.join(' ').trim()).not.toBe('');
    return { start, end, text: lines.join(' ') };
  });
}

describe('from a dropped recording to its transcript', () => {
  it(
    'queued → processing with a moving bar → complete, then results, copy and the .srt download',
    async () => {
      const { page, context, pageUrl } = journey;
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: pageUrl });
      await connectedAt(journey);
      const transcribe = new TranscribePage(page);
      await transcribe.recordRows();
      await transcribe.recordUploading();

      // Three at once: the server runs two, so the last waits in the queue first.
      const names = ['council-1.wav', 'council-2.wav', 'council-3.wav'];
      await transcribe.drop(names.map((name) => ({ name, bytes: recording() })));
      await expect.poll(() => transcribe.uploadingSeen()).toBe(true);
      await transcribe.row('council-3.wav').waitFor();
      await journey.audit('the Transcribe view with its queue');
      for (const name of names) {
        await expect
          .poll(async () => transcribe.row(name).getAttribute('data-status'), { timeout: JOB_TIMEOUT_MS })
          .toBe('complete');
      }

      const log = await transcribe.rowLog('council-3.wav');
      const statuses = log.map((e) => e.status).filter((s, i, all) => s !== all[i - 1]);
      expect(statuses).toEqual(['queued', 'processing', 'complete']);
      const bars = new Set(log.filter((e) => e.status === 'processing').map((e) => e.bar));
      expect(bars.size, `bar widths seen: ${[...bars].join(' ')}`).toBeGreaterThan(1);

      await transcribe.row('council-3.wav').getByTitle('View results').click();
      const results = new ResultsPage(page);
      await expect.poll(() => results.title.textContent()).toBe('council-3.wav');
      await results.rows.first().waitFor();
      await journey.audit('the transcript');
      const jobId = new URL(page.url()).pathname.split('/').pop()!;
      const stored = await serverJson<ServerResult>(`/api/jobs/${jobId}/result`);

      // The recognised words, the two voices, one row per utterance.
      const shown = (await results.rows.allInnerTexts()).join('\n');
      expect(shown).toMatch(/young man/);
      expect(shown).toMatch(/council/);
      expect(await results.chips.allInnerTexts()).toEqual(stored.speakers);
      expect(stored.speakers).toHaveLength(2);
      expect(await results.rows.count()).toBe(stored.segments.length);

      // Filtering by a raw label keeps that speaker's lines only.
      await results.filter.fill(stored.speakers[1].toLowerCase());
      await expect
        .poll(() => results.rows.count())
        .toBe(stored.segments.filter((s) => s.speaker === stored.speakers[1]).length);
      await results.filter.fill('');

      await results.copyButton.click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      expect(copied).toBe(stored.segments.map((s) => `[${stamp(s.start)}] ${s.speaker}: ${s.text}`).join('\n'));
      await page.getByRole('button', { name: 'Copy', exact: true }).waitFor({ timeout: 5_000 });

      expect(await results.downloads.allInnerTexts()).toEqual(Object.keys(stored.output_files).map((f) => `.${f}`));
      const [download] = await Promise.all([page.waitForEvent('download'), results.download('srt').click()]);
      expect(download.suggestedFilename()).toBe(stored.output_files.srt);
      const cues = srtCues(await readFile((await download.path())!, 'utf8'));
      expect(cues).toHaveLength(stored.segments.length);
      expect(cues.map((c) => c.text).join(' ')).toMatch(/young man/);

      // At the smallest window the title keeps its room and the summary stays on one line: the
      // buttons go below them instead of squeezing them.
      await page.setViewportSize({ width: 800, height: 600 });
      await expect.poll(async () => (await results.title.boundingBox())!.width).toBeGreaterThan(240);
      const summary = (await results.summary.boundingBox())!;
      expect(summary.height).toBeLessThan(20);
      const lastButton = (await results.downloads.last().boundingBox())!;
      expect(lastButton.y).toBeGreaterThan(summary.y);
      expect(lastButton.x + lastButton.width).toBeLessThanOrEqual(800);
    },
    TRANSCRIBING_JOURNEY_TIMEOUT_MS,
  );

  it('deletes a job only after the confirmation is accepted', async () => {
    const { page } = journey;
    await connectedAt(journey);
    const transcribe = new TranscribePage(page);
    await transcribe.fileInput.setInputFiles({ name: 'to-delete.wav', mimeType: 'audio/wav', buffer: recording() });
    const row = transcribe.row('to-delete.wav');
    await row.waitFor();
    await journey.audit('the Transcribe view with a job');

    const dialogs = answerDialogs(page);
    const deletes = () => journey.serverRequests().filter((r) => r.method() === 'DELETE');

    await row.hover();
    await row.getByTitle('Delete').click();
    await expect.poll(() => dialogs.messages.length).toBe(1);
    expect(dialogs.messages[0]).toBe('Delete this job? This cannot be undone.');
    expect(deletes()).toHaveLength(0);
    expect(await row.count()).toBe(1);

    dialogs.accept = true;
    await row.getByTitle('Delete').click();
    await expect.poll(() => row.count()).toBe(0);
    expect(dialogs.messages).toHaveLength(2);
    expect(deletes().map((r) => new URL(r.url()).pathname)).toEqual([expect.stringMatching(/^\/api\/jobs\/[^/]+$/)]);
    const jobs = await serverJson<{ original_filename: string }[]>('/api/jobs');
    expect(jobs.map((j) => j.original_filename)).not.toContain('to-delete.wav');
  }, 60_000);

  it(
    'by keyboard alone: a recording chosen from the drop zone, its transcript filtered, copied and downloaded',
    async () => {
      const { page, context, pageUrl } = journey;
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: pageUrl });
      // Asked for early: the browser hands the chooser to the test only once it has been told to.
      const chooser = page.waitForEvent('filechooser');
      const keys = await connectByKeyboard(journey);
      const transcribe = new TranscribePage(page);
      await keys.tabTo(transcribe.dropZone);
      await keys.press('Enter');
      await (await chooser).setFiles({ name: 'by-keyboard.wav', mimeType: 'audio/wav', buffer: recording() });
      const row = transcribe.row('by-keyboard.wav');
      await expect.poll(() => row.getAttribute('data-status'), { timeout: JOB_TIMEOUT_MS }).toBe('complete');
      await journey.audit('the Transcribe view, by keyboard');

      await keys.tabTo(row.getByTitle('View results'));
      await keys.press('Enter');
      const results = new ResultsPage(page);
      await keys.expectFocusOn(results.title);
      await results.rows.first().waitFor();
      await journey.audit('the transcript, by keyboard');

      // The voice panel takes the focus, and Escape gives it back to the button that opened it.
      const opener = page.getByTitle('Save voice profile').first();
      await keys.tabTo(opener);
      await keys.press('Enter');
      await keys.expectFocusOn(results.nameField);
      await keys.press('Escape');
      await results.voicePanel.waitFor({ state: 'detached' });
      await keys.expectFocusOn(opener);

      const speaker = (await results.chips.first().innerText()).trim();
      await keys.tabTo(results.filter);
      await keys.type(speaker.toLowerCase());
      await expect.poll(async () => (await results.rows.allInnerTexts()).every((t) => t.includes(speaker))).toBe(true);
      await keys.tabTo(results.copyButton, { back: true });
      await keys.press('Enter');
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      await keys.tabTo(results.download('srt'));
      const download = page.waitForEvent('download');
      await keys.press('Space');
      expect((await download).suggestedFilename()).toMatch(/\.srt$/);

      await keys.tabTo(page.getByRole('button', { name: 'Back' }), { back: true });
      await keys.press('Enter');
      await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: 'Results' }));
      await journey.audit('the list of results, by keyboard');
    },
    TRANSCRIBING_JOURNEY_TIMEOUT_MS,
  );
});
