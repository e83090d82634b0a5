// Speaker-profile operations over the one ApiClient (the job operations are the client's own).
// Enrolment takes the client of the job's server, which holds the recording.
import { api } from '../../client/api-client';
import { queryValue, rawQuery } from '../../client/query';
import { readList } from '../../client/records';
import { normalizeProfile, type SpeakerProfile } from './types';

const PROFILES = '/api/speakers/profiles';

export async function listProfiles(): Promise<SpeakerProfile[]> {
  return readList(await api.request(PROFILES), PROFILES, normalizeProfile);
}

export async function renameProfile(id: string, name: string): Promise<void> {
  await api.request(`${PROFILES}/${id}${queryValue('name', name)}`, { method: 'PUT' });
}

export async function deleteProfile(id: string): Promise<void> {
  await api.request(`${PROFILES}/${id}`, { method: 'DELETE' });
}

export async function enrollSpeaker(jobId: string, speakerLabel: string, name: string, client = api): Promise<void> {
  await client.request(`${PROFILES}/enroll`, {
    method: 'POST',
    body: JSON.stringify({ job_id: jobId, speaker_label: speakerLabel, name }),
  });
}

export async function identifySpeakers(jobId: string): Promise<void> {
  await api.request(`${PROFILES}/identify${rawQuery('job_id', jobId)}`, { method: 'POST' });
}

export async function speakerFeedback(
  profileId: string,
  jobId: string,
  speakerLabel: string,
  correct: boolean,
): Promise<void> {
  await api.request(`${PROFILES}/${profileId}/feedback`, {
    method: 'POST',
    body: JSON.stringify({ job_id: jobId, speaker_label: speakerLabel, profile_id: profileId, correct }),
  });
}
