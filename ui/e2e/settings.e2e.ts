import { describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { ReferenceServer } from './harness/reference-server';
import { ConnectPage } from './pages/connect-page';
import { connectByKeyboard } from './pages/keyboard';
import { connectedAt } from './pages/main-layout-page';

const journey = useJourney();

describe('settings', () => {
  it('keeps the job defaults across a restart, shows the other servers’ health, saves the watch folder and leaves', async () => {
    const { page } = journey;
    const second = await ReferenceServer.start();
    try {
      const main = await connectedAt(journey, '/settings');
      await page.getByRole('region', { name: 'Watch Folder' }).waitFor();
      await journey.audit('the Settings view');
      const defaults = page.getByRole('region', { name: 'Default Processing Options' });
      await defaults.getByPlaceholder('Auto-detect').fill('en');
      await defaults.getByLabel('Enable speaker diarization by default').uncheck();
      await defaults.getByPlaceholder('{original}').fill('{original}-{date}');
      await defaults.getByRole('button', { name: '.docx' }).click();

      // Two additional servers: one up, one that is not there.
      const servers = page.getByRole('region', { name: 'Additional Backend Servers' });
      await servers.getByPlaceholder('Server name').fill('Second');
      await servers.getByPlaceholder('http://host:8765').fill(`${second.url}/`);
      await servers.getByRole('button', { name: 'Add server' }).click();
      await servers.getByPlaceholder('Server name').fill('Missing');
      await servers.getByPlaceholder('http://host:8765').fill('http://127.0.0.1:9');
      await servers.getByRole('button', { name: 'Add server' }).click();
      const row = (name: string) => servers.getByTestId('backend-server').filter({ hasText: name });
      await row('Second').getByText('0 queued, 0 processing').waitFor();
      await row('Missing').getByText('Not reachable').waitFor();
      await journey.audit('the additional servers');
      expect(await row('Second').getByTestId('health-dot').getAttribute('class')).toContain('bg-emerald-500');
      expect(await row('Missing').getByTestId('health-dot').getAttribute('class')).toContain('bg-red-500');

      // The watch folder lives on the server: edit, save, and it is what the server keeps.
      const watch = page.getByRole('region', { name: 'Watch Folder' });
      await watch.getByLabel('Poll Interval (seconds)').fill('12');
      await watch.getByRole('button', { name: 'Save Watch Folder Settings' }).click();
      await watch.getByRole('status').filter({ hasText: 'Saved' }).waitFor();
      await journey.audit('the saved watch folder');
      const stored = await page.evaluate(
        async (url) => (await fetch(`${url}/api/config/watch`)).json(),
        journey.server.url,
      );
      expect(stored.poll_interval).toBe(12);

      // After a restart the defaults are preselected in Transcribe.
      await page.reload();
      await main.item('Transcribe').click();
      await page.getByRole('button', { name: /Processing Options/ }).click();
      expect(await page.getByPlaceholder('{original}').inputValue()).toBe('{original}-{date}');
      expect(await page.getByLabel('Language').inputValue()).toBe('en');
      expect(await page.getByRole('checkbox', { name: /diarization/i }).isChecked()).toBe(false);
      await journey.audit('the processing options with the defaults');

      await main.item('Settings').click();
      await page.getByRole('button', { name: 'Disconnect' }).click();
      const connect = new ConnectPage(page);
      await connect.urlField.waitFor();
      expect(await connect.urlField.inputValue()).toBe('http://');
      await page.reload();
      await connect.urlField.waitFor();
      expect(await connect.urlField.inputValue()).toBe('http://');
    } finally {
      await second.dispose();
    }
  });

  it('by keyboard alone: the job defaults, then the editor’s shortcuts recorded, refused when taken, and reset', async () => {
    const { page } = journey;
    const keys = await connectByKeyboard(journey, '/settings');
    const diarize = page.getByLabel('Enable speaker diarization by default');
    await keys.tabTo(diarize);
    await keys.press('Space');
    expect(await diarize.isChecked()).toBe(false);
    await keys.tabTo(
      page.getByRole('group', { name: 'Default output formats' }).getByRole('button', { name: '.docx' }),
    );
    await keys.press('Enter');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('quorvane'))).toContain('"docx"');

    // Shortcuts are kept per editor: the name comes from the Editorial page.
    const shortcuts = page.getByRole('region', { name: 'Keyboard Shortcuts' });
    await shortcuts.getByText(/Enter your name on the Editorial page/).waitFor();
    const nav = (label: string) => page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: label });
    await keys.tabTo(nav('Editorial'), { back: true });
    await keys.press('Enter');
    await keys.tabTo(page.getByLabel('Your Name'));
    await keys.type('Dana Reed');
    await journey.audit('the document list, by keyboard');
    await keys.tabTo(nav('Settings'), { back: true });
    await keys.press('Enter');
    await keys.expectFocusOn(page.getByRole('heading', { level: 1, name: 'Settings' }));

    const row = (label: string) => shortcuts.getByRole('button', { name: new RegExp(`^${label}: `) });
    const said = shortcuts.getByRole('status');
    await keys.tabTo(row('Rewind 5 seconds'));
    await keys.press('Enter');
    await keys.press('Alt+J');
    await expect.poll(() => said.innerText()).toBe('Saved');
    expect(await row('Rewind 5 seconds').innerText()).toBe('Alt+J');
    await keys.tabTo(row('Forward 5 seconds'));
    await keys.press('Space');
    await keys.press('Alt+J');
    await expect.poll(() => said.innerText()).toBe('Alt+J is already used by Rewind 5 seconds');
    expect(await row('Forward 5 seconds').innerText()).toBe('F4');
    await journey.audit('the keyboard shortcuts, by keyboard');
    const editor = encodeURIComponent('Dana Reed');
    expect(
      (await journey.server.json<{ config: Record<string, string> }>(`/api/editor/hotkeys?editor_name=${editor}`))
        .config.rewind,
    ).toBe('alt+j');

    await keys.tabTo(shortcuts.getByRole('button', { name: 'Reset All to Defaults' }));
    await keys.press('Enter');
    await expect.poll(() => row('Rewind 5 seconds').innerText()).toBe('F3');
    expect(
      (await journey.server.json<{ config: Record<string, string> }>(`/api/editor/hotkeys?editor_name=${editor}`))
        .config,
    ).toEqual({
      play_pause: 'space',
      rewind: 'f3',
      forward: 'f4',
      save: 'ctrl+s',
    });
  });
});
