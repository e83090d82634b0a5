// Naming a voice in the segment editor for the whole document, against the reference server with
// the shared document (a file of its own, so its segments are untouched by other journeys).
import { describe, expect, it } from 'vitest';
import { editorialSeed, withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import { segmentJourneys } from './harness/segment-journeys';
import type { WireRow as Row } from './harness/wire';

const journey = useJourney(withEditorialDocument);
const { storedRows, claimed, openEditor } = segmentJourneys(journey);
/** The editor saves 10 s after the last change; the wait allows for a busy machine. */
const AUTOSAVE_WAIT = { timeout: 30_000 };

describe('speaker names', () => {
  it("a name typed over a voice's label names that voice in every segment not reviewed yet", async () => {
    const seed = await editorialSeed();
    const [mine, ...others] = seed.segments;
    const before = new Map<string, Row[]>();
    for (const s of seed.segments) before.set(s.id, await storedRows(seed, s.id));
    const label = before.get(mine.id)![0].speaker;
    const named = (rows: Row[]) => rows.map((r) => (r.speaker === label ? { ...r, speaker: 'Narrator' } : r));
    const page = journey.page;
    const editor = await openEditor(await claimed(page, 'Dana', seed, mine.original_filename), mine.original_filename);

    await editor.speaker(0).fill('Narrator');
    await editor.row(0).getByRole('button', { name: 'Name everywhere' }).click();
    const form = editor.row(0).getByRole('group', { name: 'Name this voice everywhere' });
    await form.getByLabel('Learn this voice as Narrator for later meetings').check();
    await journey.audit('the segment editor naming a voice everywhere');
    await form.getByRole('button', { name: 'Apply' }).click();
    await page.getByText(`${label} is now "Narrator"`, { exact: false }).waitFor();
    await form.waitFor({ state: 'detached' });

    for (const s of others) expect(await storedRows(seed, s.id)).toEqual(named(before.get(s.id)!));
    await expect.poll(() => storedRows(seed, mine.id), AUTOSAVE_WAIT).toEqual(named(before.get(mine.id)!));
    const profiles = await journey.server.json<{ name: string }[]>('/api/speakers/profiles');
    expect(profiles.map((p) => p.name)).toContain('Narrator');
  }, 180_000);
});
