import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney();
const run = promisify(execFile);

/** A meeting with a roll call, an agenda item and a voted motion, made over the server's API. */
async function seedMeeting(server: string): Promise<string> {
  const call = async (path: string, body: unknown) => {
    const response = await fetch(`${server}${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    expect(response.status, path).toBe(200);
    return (await response.json()) as { id: string };
  };
  const meeting = await call('/api/meetings', {
    title: 'Séance du Conseil',
    body_name: 'City Council',
    location: 'Council Chambers',
    scheduled_start: '2026-03-04T18:30:00',
  });
  const base = `/api/meetings/${meeting.id}`;
  const people: string[] = [];
  for (const name of ['Ada Chair', 'Bob Member', 'Chloé Member'])
    people.push((await call(`${base}/attendees`, { name })).id);
  await call(`${base}/roll-call`, {
    attendees: [
      { attendee_id: people[0], attendance: 'present' },
      { attendee_id: people[1], attendance: 'present' },
      { attendee_id: people[2], attendance: 'absent' },
    ],
  });
  const item = await call(`${base}/agenda`, {
    title: 'Road Repairs',
    item_number: '1',
    description: 'Spring programme.',
  });
  const motion = await call(`${base}/motions`, {
    motion_text: 'Fund the road repairs',
    agenda_item_id: item.id,
    moved_by: 'Ada Chair',
    seconded_by: 'Bob Member',
  });
  await call(`${base}/motions/${motion.id}/votes/bulk`, [
    { attendee_id: people[0], vote: 'yea' },
    { attendee_id: people[1], vote: 'nay' },
    { attendee_id: people[2], vote: 'abstain' },
  ]);
  return meeting.id;
}

/** The text a reader of the downloaded file sees. */
async function fileText(path: string, format: string): Promise<string> {
  if (format === 'docx') return (await run('unzip', ['-p', path, 'word/document.xml'])).stdout;
  if (format === 'pdf') return (await run('pdftotext', [path, '-'])).stdout;
  return readFile(path, 'utf8');
}

describe('minutes of a meeting', () => {
  it('are previewed, generated in each format and downloaded', async () => {
    const { page, server } = journey;
    const meetingId = await seedMeeting(server.url);
    const main = await connectedAt(journey);
    await journey.audit('the Transcribe view');
    await main.item('Meetings').click();
    await page.getByText('Séance du Conseil').waitFor();
    await journey.audit('the meetings list');
    await page.getByText('Séance du Conseil').click();
    await page.getByRole('tab', { name: 'Minutes' }).click();
    await journey.audit('the minutes tab of a meeting');
    await page.getByRole('button', { name: 'Generate Minutes' }).click();
    await page.getByRole('heading', { name: 'Generate Minutes' }).waitFor();
    expect(page.url()).toMatch(new RegExp(`/meetings/${meetingId}/minutes$`));

    await page.getByLabel('Template').selectOption('verbatim');
    await page.getByRole('button', { name: 'Preview' }).click();
    const preview = page.getByTestId('minutes-preview');
    await preview.waitFor();
    await journey.audit('the minutes preview');
    const shown = await preview.innerText();
    for (const line of [
      'Séance du Conseil',
      'City Council — Regular meeting',
      'DRAFT — not yet approved',
      'Present: Ada Chair, Bob Member',
      'Absent: Chloé Member',
      'Quorum: Yes (2 of 3 present)',
      '1. Road Repairs',
      'MOTION: Fund the road repairs',
      'Moved by: Ada Chair | Seconded by: Bob Member',
      'Result: Failed (Yea: 1, Nay: 1, Abstain: 1, Recused: 0, Absent: 0)',
      'Yea: Ada Chair',
      'Nay: Bob Member',
      'Abstain: Chloé Member',
    ])
      expect(shown).toContain(line);

    const format = page.getByLabel('Format');
    for (const [value, extension] of [
      ['docx', '.docx'],
      ['pdf', '.pdf'],
      ['txt', '.txt'],
    ]) {
      await format.selectOption(value);
      await page.getByRole('button', { name: 'Generate' }).click();
      const generated = page.getByText('Minutes generated:');
      await expect.poll(() => generated.innerText()).toMatch(new RegExp(`\\${extension}$`));
      const filename = (await generated.innerText()).replace('Minutes generated: ', '');
      if (value === 'docx') await journey.audit('generated minutes');
      expect(filename).toBe(`Séance du Conseil 2026-03-04 verbatim minutes (draft)${extension}`);

      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('link', { name: 'Download' }).click(),
      ]);
      expect(download.suggestedFilename()).toBe(filename);
      const text = await fileText((await download.path())!, value);
      for (const needle of [
        'Séance du Conseil',
        'Ada Chair',
        'Chloé Member',
        'Fund the road repairs',
        'Failed',
        'Abstain',
        'DRAFT — not yet approved',
      ])
        expect(text, `${value} holds ${needle}`).toContain(needle);
    }

    // Approved on the day the body approved them: the preview and the next file say so.
    await page.getByLabel('Approved on').fill('2026-04-01');
    await page.getByRole('button', { name: 'Approve' }).click();
    await page.getByTestId('minutes-approval-bar').getByText('Approved on 1 April 2026').waitFor();
    await expect.poll(() => preview.innerText()).toContain('Approved on 1 April 2026');
    await page.getByRole('button', { name: 'Generate' }).click();
    await expect
      .poll(() => page.getByText('Minutes generated:').innerText())
      .toBe('Minutes generated: Séance du Conseil 2026-03-04 verbatim minutes (approved 2026-04-01).txt');
  });
});
