import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { editorialSeed, withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import type { WireSegment } from './harness/wire';
import { RLO, reorderedText } from './pages/bidi';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney(withEditorialDocument);
const LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox';

/** Every text below ends in an override: unisolated, it reverses whatever the page draws after it. */
const t = (text: string) => text + RLO;
const EDITOR = t('Ana');

interface Seeded {
  job: string;
  documentId: string;
  segmentId: string;
  meetingId: string;
}

/**
 * Server text of every kind with an override in it: a job's file name and error, the document's
 * rows, speakers, reviewer, marks, a meeting with its people, agenda, motions and votes, published.
 */
async function seed(): Promise<Seeded> {
  const { server } = journey;
  const doc = await editorialSeed();
  const upload = async (bytes: BlobPart, name: string) => {
    const form = new FormData();
    form.append('file', new Blob([bytes]), name);
    const answer = await fetch(`${server.url}/api/jobs`, { method: 'POST', body: form });
    return ((await answer.json()) as { id: string }).id;
  };
  await upload('not a recording', t('hearing') + '.wav');
  // A recording transcribed, its voice saved under a name: the results, the transcript and the profiles.
  const recording = await readFile(`${LIBRIVOX}/sense_and_sensibility_01_austen_64kb-0880.wav`);
  const job = await upload(new Uint8Array(recording), 'reading.wav');
  await expect
    .poll(async () => (await server.json<{ status: string }>(`/api/jobs/${job}`)).status, { timeout: 120_000 })
    .toBe('complete');
  const { speakers } = await server.json<{ speakers: string[] }>(`/api/jobs/${job}/result`);
  await server.json('/api/speakers/profiles/enroll', {
    method: 'POST',
    body: { job_id: job, speaker_label: speakers[0], name: t('Ada Chair') },
  });

  const segments = await server.json<WireSegment[]>(`/api/editorial/documents/${doc.documentId}/segments`);
  const editor = encodeURIComponent(EDITOR);
  for (const segment of segments) {
    const rows = segment.transcript_segments.map((row) => ({
      ...row,
      speaker: t('Ada Chair'),
      text: t(`${row.text} RTL words searchable`),
    }));
    await server.json(`/api/editorial/segments/${segment.id}/claim?editor_name=${editor}`, { method: 'POST' });
    await server.json(`/api/editorial/segments/${segment.id}/submit-review`, {
      method: 'POST',
      body: { editor_name: EDITOR, segments: rows },
    });
  }
  await server.json(`/api/editorial/documents/${doc.documentId}/merge`, { method: 'POST' });
  await server.json('/api/index-points', {
    method: 'POST',
    body: { document_id: doc.documentId, label: t('Opening'), video_timestamp: 0.5, created_by: EDITOR },
  });
  await server.json('/api/annotations', {
    method: 'POST',
    body: { document_id: doc.documentId, editor_name: EDITOR, label: t('Check the name'), video_timestamp: 1 },
  });

  const now = new Date();
  const start = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-10T18:00:00`;
  const meeting = await server.json<{ id: string | number }>('/api/meetings', {
    method: 'POST',
    body: {
      title: t('Council'),
      meeting_type: 'regular',
      body_name: t('City Council'),
      location: t('Hall'),
      scheduled_start: start,
      document_id: doc.documentId,
    },
  });
  const base = `/api/meetings/${meeting.id}`;
  const people: (string | number)[] = [];
  for (const [name, role] of [
    ['Ada Chair', 'chair'],
    ['Ben Okafor', 'member'],
  ]) {
    const a = await server.json<{ id: string | number }>(`${base}/attendees`, {
      method: 'POST',
      body: { name: t(name), title: t('Councillor'), role, attendance: 'present' },
    });
    people.push(a.id);
  }
  await server.json(`${base}/roll-call`, {
    method: 'POST',
    body: { attendees: people.map((id) => ({ attendee_id: id, attendance: 'present' })) },
  });
  const item = await server.json<{ id: string | number }>(`${base}/agenda`, {
    method: 'POST',
    body: { item_number: '1', title: t('Road repairs'), description: t('Spring'), item_type: 'discussion' },
  });
  const motion = await server.json<{ id: string | number }>(`${base}/motions`, {
    method: 'POST',
    body: {
      motion_text: t('Fund the repairs'),
      agenda_item_id: item.id,
      moved_by: t('Ben Okafor'),
      seconded_by: t('Ada Chair'),
    },
  });
  await server.json(`${base}/motions/${motion.id}/votes/bulk`, {
    method: 'POST',
    body: people.map((id) => ({ attendee_id: id, vote: 'yea' })),
  });
  await server.json(`${base}/publish`, { method: 'POST' });
  return { job, documentId: doc.documentId, segmentId: String(segments[0].id), meetingId: String(meeting.id) };
}

describe('text from the server', () => {
  it('never reorders the text around it, in any view', { timeout: 240_000 }, async () => {
    const { job, documentId, segmentId, meetingId } = await seed();
    const { page } = journey;
    const leaks: string[] = [];
    const look = async (what: string, shown: string) => {
      await page.getByText(shown).first().waitFor();
      await journey.audit(what);
      leaks.push(...(await reorderedText(page)).map((leak) => `${what}: ${leak}`));
    };
    const visit = async (path: string, what: string, shown: string) => {
      await page.goto(journey.pageUrl + path);
      await look(what, shown);
    };

    await connectedAt(journey, '/');
    await look('the job list', 'hearing');
    await visit('/results', 'the results', 'reading');
    await visit(`/results/${job}`, 'a transcript', t('Ada Chair'));
    await visit('/speakers', 'the speaker profiles', t('Ada Chair'));
    await visit('/editorial', 'the document list', 'Council');
    await visit(`/editorial/${documentId}`, 'the workspace', 'part-01');
    await visit(`/editorial/${documentId}/segment/${segmentId}`, 'the segment editor', 'Transcript');
    await visit('/search', 'the search view', 'Search');
    await page.getByPlaceholder('Search across all transcripts...').fill('searchable');
    await page.getByPlaceholder('Search across all transcripts...').press('Enter');
    await look('the search hits', 'searchable');
    await visit('/meetings', 'the meetings list', t('Council'));
    await visit(`/meetings/${meetingId}`, 'a meeting', t('Hall'));
    for (const [tab, shown] of [
      ['Attendees', t('Councillor')],
      ['Agenda', t('Road repairs')],
    ]) {
      await page.getByRole('tab', { name: new RegExp(tab) }).click();
      await look(`a meeting's ${tab}`, shown);
    }
    await visit(`/meetings/${meetingId}/roll-call`, 'the roll call', t('Ben Okafor'));
    await visit(`/meetings/${meetingId}/voting`, 'the voting view', t('Fund the repairs'));
    await visit(`/meetings/${meetingId}/minutes`, 'the minutes view', 'Minutes');
    await page.getByRole('button', { name: 'Preview' }).click();
    await look('the minutes preview', t('Fund the repairs'));
    await visit('/archive', 'the archive', 'Regular');
    await visit(`/archive/${meetingId}`, 'an archived meeting', 'RTL words');
    await visit('/settings', 'the settings', 'Watch Folder');

    expect(leaks).toEqual([]);
  });
});
