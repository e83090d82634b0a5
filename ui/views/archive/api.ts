// Archive operations over the one ApiClient. The meeting id goes into paths as it stands.
import { api } from '../../client/api-client';
import { formQuery } from '../../client/query';
import { isRecord, readArray, readStrings } from '../../client/records';
import { normalizeSegment, type TranscriptSegment } from '../../client/transcript';
import {
  normalizeArchiveHit,
  normalizeArchivePage,
  normalizeMeetingDetail,
  normalizeVideoSegment,
  type ArchiveMeetingDetail,
  type ArchivePage,
  type ArchiveSearchHit,
  type ArchiveVideoSegment,
} from './types';

const ARCHIVE = '/api/archive';

const nonZero = (n: number | undefined) => (n === undefined || n === 0 ? undefined : n);

export interface ArchiveListing {
  body_name?: string;
  year?: number;
  month?: number;
  meeting_type?: string;
}

export async function listArchiveMeetings(listing: ArchiveListing = {}): Promise<ArchivePage> {
  const path = `${ARCHIVE}/meetings${formQuery([
    ['body_name', listing.body_name],
    ['year', nonZero(listing.year)],
    ['month', nonZero(listing.month)],
    ['meeting_type', listing.meeting_type],
  ])}`;
  const page = normalizeArchivePage(await api.request(path));
  if (page === undefined) throw new Error(`Unexpected response from ${path}`);
  return page;
}

export async function listArchiveBodies(): Promise<string[]> {
  const answer = await api.request(`${ARCHIVE}/bodies`);
  return isRecord(answer) ? readStrings(answer.bodies) : [];
}

export interface ArchiveSearchFilters {
  speaker?: string;
  date_from?: string;
  date_to?: string;
  /** Narrows the search to one body's meetings. */
  body_name?: string;
}

export async function searchArchive(q: string, filters: ArchiveSearchFilters = {}): Promise<ArchiveSearchHit[]> {
  const path = `${ARCHIVE}/search${formQuery([
    ['q', q, true],
    ['speaker', filters.speaker],
    ['date_from', filters.date_from],
    ['date_to', filters.date_to],
    ['body_name', filters.body_name],
  ])}`;
  const answer = await api.request(path);
  return isRecord(answer) ? readArray(answer.results, normalizeArchiveHit) : [];
}

export async function getCalendarData(year: number, month?: number): Promise<unknown> {
  return api.request(
    `${ARCHIVE}/calendar${formQuery([
      ['year', year, true],
      ['month', nonZero(month)],
    ])}`,
  );
}

export async function getArchiveMeeting(meetingId: string): Promise<ArchiveMeetingDetail> {
  const path = `${ARCHIVE}/meetings/${meetingId}`;
  const detail = normalizeMeetingDetail(await api.request(path));
  if (detail === undefined) throw new Error(`Unexpected response from ${path}`);
  return detail;
}

export async function getArchiveTranscript(meetingId: string): Promise<TranscriptSegment[]> {
  const answer = await api.request(`${ARCHIVE}/meetings/${meetingId}/transcript`);
  return isRecord(answer) ? readArray(answer.segments, normalizeSegment) : [];
}

export async function getArchiveVideoSegments(meetingId: string): Promise<ArchiveVideoSegment[]> {
  const answer = await api.request(`${ARCHIVE}/meetings/${meetingId}/video/segments`);
  return isRecord(answer) ? readArray(answer.segments, normalizeVideoSegment) : [];
}

export function archiveCaptionUrl(meetingId: string, format: string): string {
  return api.absoluteUrl(`${ARCHIVE}/meetings/${meetingId}/captions/${format}`);
}
