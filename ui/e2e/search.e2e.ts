import { describe, expect, it } from 'vitest';
import { withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney(withEditorialDocument);

interface Row {
  speaker: string;
  text: string;
}

/** The ingested document, its rows, and a word the recognizer heard in them, as the server keeps it. */
async function spokenWord() {
  const documents = await (await fetch(`${journey.server.url}/api/editorial/documents`)).json();
  const segments = await (
    await fetch(`${journey.server.url}/api/editorial/documents/${documents[0].id}/segments`)
  ).json();
  const rows: Row[] = segments.flatMap((s: { transcript_segments: Row[] }) => s.transcript_segments);
  const word = rows.flatMap((r) => r.text.split(/\s+/)).find((w) => /^[a-z]{6,}$/i.test(w));
  expect(word, 'the recordings were transcribed into words').toBeTruthy();
  const speaker = rows.find((r) => r.text.toLowerCase().includes(word!.toLowerCase()))!.speaker;
  return { document: documents[0] as { id: string; name: string }, word: word!, speaker };
}

describe('search', () => {
  it('finds a spoken word, narrows it by speaker, opens the document and comes back to the same hits', async () => {
    const { page } = journey;
    const { document, word, speaker } = await spokenWord();
    const documents = [document];

    const main = await connectedAt(journey, '/search');
    await page.getByPlaceholder('Search across all transcripts...').fill(word!);
    await page.getByPlaceholder('Search across all transcripts...').press('Enter');
    const cards = page.getByTestId('search-hit');
    await cards.first().waitFor();
    const count = await cards.count();
    expect(await page.getByText(/results? found$/).innerText()).toMatch(new RegExp(`^${count} results? found$`));
    expect((await cards.first().innerText()).toLowerCase()).toContain(word!.toLowerCase());
    await journey.audit('the search hits');

    // Narrowed to the first hit's speaker, every hit is that speaker's.
    await page.getByRole('button', { name: 'Filters' }).click();
    await journey.audit('the search filters');
    await page.getByLabel('Speaker').selectOption(speaker);
    await main.content.getByRole('button', { name: 'Search', exact: true }).click();
    await expect.poll(async () => (await cards.allInnerTexts()).every((t) => t.includes(speaker))).toBe(true);
    const narrowed = await cards.allInnerTexts();

    await cards.first().click();
    await page.waitForURL(new RegExp(`/editorial/${documents[0].id}$`));
    await page.getByRole('heading', { level: 1, name: documents[0].name }).waitFor();
    await journey.audit('the document the hit opened');
    await main.item('Search').click();
    expect(await page.getByPlaceholder('Search across all transcripts...').inputValue()).toBe(word);
    await cards.first().waitFor();
    expect(await cards.allInnerTexts()).toEqual(narrowed);
  });

  it('by keyboard alone: searches, narrows by speaker and opens a hit', async () => {
    const { page } = journey;
    const { document, word, speaker } = await spokenWord();
    const keys = await connectByKeyboard(journey, '/search');
    await keys.tabTo(page.getByPlaceholder('Search across all transcripts...'));
    await keys.type(word);
    await keys.press('Enter');
    const cards = page.getByTestId('search-hit');
    await cards.first().waitFor();
    await journey.audit('the search hits, by keyboard');

    await keys.tabTo(page.getByRole('button', { name: 'Filters' }));
    await keys.press('Enter');
    const speakers = page.getByLabel('Speaker');
    await keys.tabTo(speakers);
    await expect.poll(() => speakers.locator('option').count()).toBeGreaterThan(1);
    while ((await speakers.inputValue()) !== speaker) await keys.press('ArrowDown');
    await keys.tabTo(page.getByRole('main').getByRole('button', { name: 'Search', exact: true }), { back: true });
    await keys.press('Enter');
    await expect.poll(async () => (await cards.allInnerTexts()).every((t) => t.includes(speaker))).toBe(true);

    await keys.tabTo(cards.first());
    await keys.press('Enter');
    await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: document.name }));
    await journey.audit('the document the hit opened, by keyboard');
  });
});
