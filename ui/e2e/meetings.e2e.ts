import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { answerDialogs } from './pages/dialogs';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney();

describe('a meeting from creation to publication', () => {
  it('is created, attended, called to order, voted on, published, withdrawn and deleted', async () => {
    const { page } = journey;
    const dialogs = answerDialogs(page);
    const main = await connectedAt(journey);
    await journey.audit('the Transcribe view');
    await main.item('Meetings').click();
    await page.getByText('No meetings yet. Create one to get started.').waitFor();
    await journey.audit('the empty meetings list');

    await page.getByRole('button', { name: 'New Meeting' }).click();
    await journey.audit('the new meeting form');
    await page.getByPlaceholder('City Council Regular Meeting').fill('Council Regular Meeting');
    await page.getByLabel('Type').selectOption('special');
    await page.getByPlaceholder('City Council', { exact: true }).fill('City Council');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.getByRole('heading', { name: 'Council Regular Meeting' }).waitFor();
    expect(page.url()).toMatch(/\/meetings\/[^/]+$/);
    expect(await page.getByTestId('status-tag').innerText()).toBe('draft');
    await journey.audit('a new meeting');

    await page.getByRole('tab', { name: /Attendees/ }).click();
    const name = page.getByPlaceholder('Attendee name...');
    for (const [person, role] of [
      ['Ada Chair', 'chair'],
      ['Bob Member', 'member'],
      ['Cy Member', 'member'],
      ['Di Clerk', 'clerk'],
    ]) {
      await name.fill(person);
      await page.getByLabel('Role').selectOption(role);
      await name.press('Enter');
      await page.getByTestId('attendee-row').filter({ hasText: person }).waitFor();
    }
    await page.getByRole('tab', { name: 'Attendees (4)' }).waitFor();
    await journey.audit('the attendees');

    await page.getByRole('tab', { name: /Agenda/ }).click();
    const item = page.getByPlaceholder('Agenda item title...');
    for (const title of ['Call to order', 'Budget amendment', 'Adjournment']) {
      await item.fill(title);
      await page.getByRole('button', { name: 'Add' }).click();
      await page.getByTestId('agenda-row').filter({ hasText: title }).waitFor();
    }
    expect(await page.getByTestId('agenda-row').allInnerTexts()).toEqual([
      expect.stringMatching(/^1\s*Call to order/),
      expect.stringMatching(/^2\s*Budget amendment/),
      expect.stringMatching(/^3\s*Adjournment/),
    ]);
    await journey.audit('the agenda');

    // Roll call: three of four present is a quorum.
    await page.getByRole('tab', { name: /Attendees/ }).click();
    await page.getByRole('button', { name: 'Take Roll Call' }).click();
    const mark = (person: string, value: string) =>
      page
        .getByRole('group', { name: `Attendance of ${person}` })
        .getByRole('button', { name: value })
        .click();
    await mark('Ada Chair', 'Present');
    await mark('Bob Member', 'Late');
    await expect.poll(() => page.getByTestId('quorum').innerText()).toBe('Quorum: No');
    await mark('Cy Member', 'Remote');
    await mark('Di Clerk', 'Absent');
    await expect.poll(() => page.getByTestId('present-count').innerText()).toBe('3 of 4 present');
    expect(await page.getByTestId('quorum').innerText()).toBe('Quorum: Yes');
    await journey.audit('the roll call');
    await page.getByRole('button', { name: 'Save Roll Call' }).click();
    await page.getByText('Saved', { exact: true }).waitFor();
    await journey.audit('the saved roll call');

    // The roll call is the server's now: the detail view shows it.
    await page.getByRole('button', { name: 'Back to meeting' }).click();
    await page.getByRole('tab', { name: /Attendees/ }).click();
    const tags = page.getByTestId('attendance-tag');
    await expect.poll(() => tags.allInnerTexts()).toEqual(['present', 'late', 'remote', 'absent']);
    await journey.audit('the attendees after the roll call');

    // A motion on the second item, voted by the three present.
    await page.getByRole('tab', { name: 'Motions & Votes' }).click();
    await journey.audit('the motions');
    await page.getByRole('button', { name: 'Open Voting Panel' }).click();
    await page.getByPlaceholder('Motion text...').waitFor();
    await journey.audit('the voting panel');
    await page.getByPlaceholder('Motion text...').fill('Adopt the budget amendment');
    await page.getByLabel('Agenda item').selectOption({ label: 'Budget amendment' });
    await page.getByPlaceholder('Moved by').fill('Ada Chair');
    await page.getByPlaceholder('Seconded by').fill('Bob Member');
    await page.getByRole('button', { name: 'Create Motion' }).click();
    await page.getByText('Votes', { exact: true }).waitFor();
    expect(await page.getByTestId('voter-row').allInnerTexts()).toEqual([
      expect.stringMatching(/^Ada Chair/),
      expect.stringMatching(/^Bob Member/),
      expect.stringMatching(/^Cy Member/),
    ]);
    const vote = (person: string, value: string) =>
      page
        .getByRole('group', { name: `Vote of ${person}` })
        .getByRole('button', { name: value })
        .click();
    await vote('Ada Chair', 'Yea');
    await vote('Bob Member', 'Yea');
    await vote('Cy Member', 'Nay');
    await expect.poll(() => page.getByTestId('tallies').innerText()).toMatch(/Yea: 2\s*Nay: 1\s*Abstain: 0/);
    await journey.audit('the votes of a motion');
    await page.getByRole('button', { name: 'Record Votes' }).click();
    const motion = page.getByTestId('motion-entry').filter({ hasText: 'Adopt the budget amendment' });
    await expect.poll(() => motion.innerText()).toMatch(/Passed · by Ada Chair/);
    await journey.audit('the recorded votes');

    // Publish and withdraw; the header follows the server's status.
    await page.getByRole('button', { name: 'Back to meeting' }).click();
    await page.getByRole('button', { name: 'Publish', exact: true }).click();
    await page.getByRole('button', { name: 'Unpublish' }).waitFor();
    expect(await page.getByTestId('status-tag').innerText()).toBe('published');
    await journey.audit('a published meeting');
    await page.getByRole('button', { name: 'Unpublish' }).click();
    await page.getByRole('button', { name: 'Publish', exact: true }).waitFor();
    expect(await page.getByTestId('status-tag').innerText()).not.toBe('published');

    // Declined once, then deleted: the list is empty again.
    await page.getByRole('button', { name: 'Delete meeting' }).click();
    await expect.poll(() => dialogs.messages).toEqual(['Delete this meeting and all related data?']);
    expect(page.url()).toMatch(/\/meetings\/[^/]+$/);
    dialogs.accept = true;
    await page.getByRole('button', { name: 'Delete meeting' }).click();
    await page.getByText('No meetings yet. Create one to get started.').waitFor();
    expect(dialogs.messages).toHaveLength(2);
  });

  it('browses the month in calendar mode', async () => {
    const { page } = journey;
    await connectedAt(journey, '/meetings');
    const today = new Date();
    const key = `${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;
    const created = await page.evaluate(
      async ([url, start]) => {
        const response = await fetch(`${url}/api/meetings`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ title: 'Calendar meeting', meeting_type: 'regular' }),
        });
        const meeting = await response.json();
        await fetch(`${url}/api/meetings/${meeting.id}`, {
          method: 'PUT',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ scheduled_start: start }),
        });
        return meeting.id as string;
      },
      [journey.server.url, `${key}T18:30:00`],
    );
    await page.reload();
    await page.getByRole('button', { name: 'Calendar view' }).click();
    const cell = page.locator(`[data-day="${key}"]`);
    await cell.getByText('Calendar meeting').waitFor();
    await journey.audit('the meetings calendar');
    expect(await cell.getAttribute('aria-current')).toBe('date');
    await cell.focus();
    const focusedDay = () => page.evaluate(() => document.activeElement?.getAttribute('data-day'));
    await page.keyboard.press('ArrowDown');
    await expect.poll(focusedDay).not.toBe(key);
    await page.keyboard.press('ArrowUp');
    await expect.poll(focusedDay).toBe(key);
    await page.keyboard.press('Enter');
    await page.waitForURL(new RegExp(`/meetings/${created}$`));
    await page.getByRole('heading', { name: 'Calendar meeting' }).waitFor();
    await journey.audit('the meeting the calendar opened');
  });

  it('by keyboard alone: created, attended, called to order, voted on, and its minutes previewed', async () => {
    const { page } = journey;
    const heading = (name: string) => page.getByRole('heading', { level: 1, name });
    const keys = await connectByKeyboard(journey, '/meetings');
    await keys.tabTo(page.getByRole('button', { name: 'New Meeting' }));
    await keys.press('Enter');
    await keys.expectFocusOn(page.getByPlaceholder('City Council Regular Meeting'));
    await journey.audit('the new meeting form, by keyboard');
    await keys.type('Keyboard Council');
    await keys.press('Tab');
    await keys.press('ArrowDown');
    await keys.tabTo(page.getByRole('button', { name: 'Create' }));
    await keys.press('Enter');
    await keys.expectFocusOn(heading('Keyboard Council'));
    await journey.audit('a new meeting, by keyboard');

    // The tabs are one stop; the arrows move along them.
    const tab = (name: RegExp | string) => page.getByRole('tab', { name });
    await keys.tabTo(tab('Details'));
    await keys.press('ArrowRight');
    await keys.expectFocusOn(tab(/^Attendees/));
    await keys.tabTo(page.getByPlaceholder('Attendee name...'));
    for (const person of ['Ada Chair', 'Bob Member', 'Cy Member']) {
      await keys.type(person);
      await keys.press('Enter');
      await page.getByTestId('attendee-row').filter({ hasText: person }).waitFor();
    }
    await keys.tabTo(page.getByRole('button', { name: 'Take Roll Call' }));
    await keys.press('Enter');
    await keys.expectFocusOn(heading('Roll Call'));
    await journey.audit('the roll call, by keyboard');
    const mark = (person: string, value: string) =>
      page.getByRole('group', { name: `Attendance of ${person}` }).getByRole('button', { name: value });
    for (const [person, value] of [
      ['Ada Chair', 'Present'],
      ['Bob Member', 'Present'],
      ['Cy Member', 'Absent'],
    ]) {
      await keys.tabTo(mark(person, value));
      await keys.press('Space');
      await expect.poll(() => mark(person, value).getAttribute('aria-pressed')).toBe('true');
    }
    await keys.tabTo(page.getByRole('button', { name: 'Save Roll Call' }));
    await keys.press('Enter');
    await page.getByText('Saved', { exact: true }).waitFor();

    await keys.tabTo(page.getByRole('button', { name: 'Back to meeting' }), { back: true });
    await keys.press('Enter');
    await keys.expectFocusOn(heading('Keyboard Council'));
    await keys.tabTo(tab('Details'));
    await keys.press('End');
    await keys.press('ArrowLeft');
    await keys.expectFocusOn(tab('Motions & Votes'));
    await keys.tabTo(page.getByRole('button', { name: 'Open Voting Panel' }));
    await keys.press('Enter');
    await keys.expectFocusOn(heading('Voting Panel'));
    await journey.audit('the voting panel, by keyboard');
    await keys.tabTo(page.getByPlaceholder('Motion text...'));
    await keys.type('Adopt the agenda');
    await keys.tabTo(page.getByRole('button', { name: 'Create Motion' }));
    await keys.press('Enter');
    const vote = (person: string) =>
      page.getByRole('group', { name: `Vote of ${person}` }).getByRole('button', { name: 'Yea' });
    for (const person of ['Ada Chair', 'Bob Member']) {
      await keys.tabTo(vote(person));
      await keys.press('Enter');
      await expect.poll(() => vote(person).getAttribute('aria-pressed')).toBe('true');
    }
    await keys.tabTo(page.getByRole('button', { name: 'Record Votes' }));
    await keys.press('Enter');
    const motion = page.getByTestId('motion-entry').filter({ hasText: 'Adopt the agenda' });
    await expect.poll(() => motion.innerText()).toMatch(/^Adopt the agenda\s*Passed/);
    await journey.audit('the recorded votes, by keyboard');

    await keys.tabTo(page.getByRole('button', { name: 'Back to meeting' }), { back: true });
    await keys.press('Enter');
    await keys.tabTo(tab('Details'));
    await keys.press('End');
    await keys.expectFocusOn(tab('Minutes'));
    await keys.tabTo(page.getByRole('button', { name: 'Generate Minutes' }));
    await keys.press('Enter');
    await keys.expectFocusOn(heading('Generate Minutes'));
    await keys.tabTo(page.getByRole('button', { name: 'Preview' }));
    await keys.press('Enter');
    const preview = page.getByTestId('minutes-preview');
    await expect.poll(() => preview.innerText()).toContain('MOTION: Adopt the agenda');
    await journey.audit('the minutes preview, by keyboard');
  });
});
