import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { answerDialogs } from './pages/dialogs';
import { connectedAt } from './pages/main-layout-page';
import { ResultsPage, SpeakersPage, TranscribePage } from './pages/transcription-pages';
import { JOB_TIMEOUT_MS, TRANSCRIBING_JOURNEY_TIMEOUT_MS, useTwoVoiceRecording } from './pages/transcription-recording';

const journey = useJourney();
const recording = useTwoVoiceRecording();

/** Uploads the recording under a name through the file picker and opens its transcript. */
async function transcribeAndOpen(name: string): Promise<ResultsPage> {
  const { page } = journey;
  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Transcribe', exact: true }).click();
  const transcribe = new TranscribePage(page);
  await transcribe.fileInput.setInputFiles({ name, mimeType: 'audio/wav', buffer: recording() });
  const row = transcribe.row(name);
  await expect.poll(() => row.getAttribute('data-status'), { timeout: JOB_TIMEOUT_MS }).toBe('complete');
  await row.getByTitle('View results').click();
  const results = new ResultsPage(page);
  await expect.poll(() => results.title.textContent()).toBe(name);
  await results.rows.first().waitFor();
  return results;
}

describe('voice profiles', () => {
  it(
    'enrols a speaker, recognises the voice later, renames and deletes the profile',
    async () => {
      const { page } = journey;
      const main = await connectedAt(journey);

      await journey.audit('the Transcribe view');
      const first = await transcribeAndOpen('reading.wav');
      await journey.audit('the transcript');
      const label = (await first.chips.first().innerText()).trim();
      await first.openVoicePanel(0);
      await journey.audit('the voice profile panel');
      await first.nameField.fill('Margaret Dashwood');
      await first.nameField.press('Enter');
      await first.voicePanel.waitFor({ state: 'detached' });
      await expect.poll(() => first.chips.first().innerText()).toMatch(new RegExp(`^Margaret Dashwood\\s*${label}$`));

      // The next job of the same voices comes back with the enrolled name.
      const second = await transcribeAndOpen('reading-again.wav');
      await expect.poll(() => second.chips.allInnerTexts()).toContainEqual(expect.stringMatching(/^Margaret Dashwood/));
      // The suggestion list offers the stored name.
      await second.openVoicePanel(1);
      await second.nameField.fill('marg');
      expect(await page.getByRole('listbox').innerText()).toBe('Margaret Dashwood');
      await journey.audit('the voice profile panel with its suggestions');
      await page.getByRole('button', { name: 'Cancel' }).click();

      await main.item('Speakers').click();
      const speakers = new SpeakersPage(page);
      const card = speakers.card('Margaret Dashwood');
      await card.waitFor();
      await journey.audit('the Speakers view');
      expect(await card.innerText()).toMatch(/\d+ samples?/);

      // Rename: Enter saves; the name goes to the server intact, quotes and ampersand included.
      await card.hover();
      await card.getByTitle('Rename').click();
      await journey.audit('a profile being renamed');
      await speakers.editField.fill('  Elinor "Nell" & Co  ');
      await speakers.editField.press('Enter');
      const renamed = speakers.card('Elinor "Nell" & Co');
      await renamed.waitFor();
      await speakers.editField.waitFor({ state: 'detached' });
      const stored = await (await fetch(`${journey.server.url}/api/speakers/profiles`)).json();
      expect(stored.map((p: { name: string }) => p.name)).toEqual(['Elinor "Nell" & Co']);

      // Escape leaves edit mode without a change.
      await renamed.hover();
      await renamed.getByTitle('Rename').click();
      await speakers.editField.fill('Not this');
      await speakers.editField.press('Escape');
      await speakers.editField.waitFor({ state: 'detached' });
      await renamed.waitFor();

      const dialogs = answerDialogs(page);
      await renamed.hover();
      await renamed.getByTitle('Delete profile').click();
      await expect.poll(() => dialogs.messages.length).toBe(1);
      expect(dialogs.messages[0]).toBe('Delete speaker profile "Elinor "Nell" & Co"? This cannot be undone.');
      expect(await renamed.count()).toBe(1);
      dialogs.accept = true;
      await renamed.getByTitle('Delete profile').click();
      await speakers.empty.waitFor();
      await journey.audit('the Speakers view without profiles');
      expect(await (await fetch(`${journey.server.url}/api/speakers/profiles`)).json()).toEqual([]);
    },
    TRANSCRIBING_JOURNEY_TIMEOUT_MS,
  );
});
