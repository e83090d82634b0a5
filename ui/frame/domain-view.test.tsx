import { cleanup, fireEvent, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { domainLoader } from './domain-view';
import { renderConnectedAt } from './test-support';

vi.mock('../views/transcription/index', () => {
  throw new Error('chunk missing');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('domain loader', () => {
  it('loads a domain once, tries a failed load anew and reads a domain without views as empty', async () => {
    const loader = vi.fn().mockRejectedValueOnce(new TypeError('Failed to fetch')).mockResolvedValue({ View: 1 });
    const domains = domainLoader({ meetings: loader });
    await expect(domains.load('meetings')).rejects.toThrow('The meetings views could not be loaded: Failed to fetch');
    expect(domains.ready('meetings')).toBeUndefined();
    const [first, second] = await Promise.all([domains.load('meetings'), domains.load('meetings')]);
    expect(first).toEqual({ View: 1 });
    expect(second).toBe(first);
    expect(domains.ready('meetings')).toBe(first);
    await domains.load('meetings');
    expect(loader).toHaveBeenCalledTimes(2);
    expect(await domains.load('constructor')).toEqual({});
  });
});

it('a domain whose views fail to load shows the failure in the content area; the frame goes on', async () => {
  renderConnectedAt('/speakers');

  expect(screen.getByRole('status').textContent).toBe('Loading...');
  const alert = await screen.findByRole('alert');
  expect(alert.textContent).toContain('The transcription views could not be loaded');
  expect(screen.getByRole('main').contains(alert)).toBe(true);

  fireEvent.click(screen.getByRole('button', { name: 'Transcribe' }));
  await waitFor(() => expect(screen.getByRole('heading', { name: 'Transcribe' })).toBeTruthy());
  expect(screen.queryByRole('alert')).toBeNull();
});
