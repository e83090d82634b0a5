import { describe, expect, it } from 'vitest';
import { withEditorialDocument } from './harness/editorial-document';
import { useJourney } from './harness/fixture';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney(withEditorialDocument);

interface Row {
  speaker: string;
  text: string;
}

describe('search', () => {
  it('finds a spoken word, narrows it by speaker, opens the document and comes back to the same hits', async () => {
    const { page } = journey;
    // A word the recognizer heard in the ingested recordings, as the server keeps it.
    const documents = await (await fetch(`${journey.server.url}/api/editorial/documents`)).json();
    const segments = await (
      await fetch(`${journey.server.url}/api/editorial/documents/${documents[0].id}/segments`)
    ).json();
    const rows: Row[] = segments.flatMap((s: { transcript_segments: Row[] }) => s.transcript_segments);
    const word = rows.flatMap((r) => r.text.split(/\s+/)).find((w) => /^[a-z]{6,}$/i.test(w));
    expect(word, 'the recordings were transcribed into words').toBeTruthy();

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
    const speaker = rows.find((r) => r.text.toLowerCase().includes(word!.toLowerCase()))!.speaker;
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
});
