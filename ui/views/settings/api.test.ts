import { afterEach, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { getSpeakerConfig, updateSpeakerConfig } from './api';

afterEach(() => vi.restoreAllMocks());

it('passes the speaker labels alone, and wraps them as the labels member when storing', async () => {
  const request = vi.spyOn(api, 'request').mockResolvedValue({ labels: { SPEAKER_00: 'Chair' }, other: 1 });
  expect(await getSpeakerConfig()).toEqual({ SPEAKER_00: 'Chair' });
  await updateSpeakerConfig({ SPEAKER_01: 'Clerk' });
  expect(request.mock.calls.at(-1)).toEqual([
    '/api/speakers/config',
    { method: 'PUT', body: '{"labels":{"SPEAKER_01":"Clerk"}}' },
  ]);
});
