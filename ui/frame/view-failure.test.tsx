import { cleanup, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, expect, it, vi } from 'vitest';
import { renderConnectedAt } from './test-support';

vi.mock('../views/transcription/speakers-view', () => ({
  SpeakersView() {
    throw new Error('profiles exploded');
  },
}));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it('a failing view shows its error in the content area while the frame keeps working', async () => {
  renderConnectedAt('/speakers');

  const alert = await screen.findByRole('alert');
  expect(alert.textContent).toContain('profiles exploded');
  expect(screen.getByRole('main').contains(alert)).toBe(true);
  expect(screen.getByRole('navigation', { name: 'Main' })).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  expect(await screen.findByRole('heading', { name: 'Search Transcripts' })).toBeTruthy();
});
