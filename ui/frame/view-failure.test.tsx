import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, expect, it, vi } from 'vitest';
import { api } from '../client/api-client';
import { appStore, initialFields } from '../store/app-store';
import { App } from './app';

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
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(api, 'request').mockRejectedValue(new Error('not served in this test'));
  history.replaceState(null, '', '/speakers');
  appStore.setState(initialFields());
  appStore.getState().setServer('http://127.0.0.1:8765');
  appStore.setState({ connected: true, serverInfo: {} });
  render(<App />);

  const alert = await screen.findByRole('alert');
  expect(alert.textContent).toContain('profiles exploded');
  expect(screen.getByRole('main').contains(alert)).toBe(true);
  expect(screen.getByRole('navigation', { name: 'Main' })).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Search' }));
  await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  expect(screen.getByRole('heading', { name: 'Search Transcripts' })).toBeTruthy();
});
