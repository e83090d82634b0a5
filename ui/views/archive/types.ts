// Records of the public archive: published meetings, their search hits, video parts and detail.
import {
  isRecord,
  optionalNumber,
  optionalString,
  readArray,
  readId,
  readNumber,
  readString,
  setOptional,
} from '../../client/records';
import { normalizeAgendaItem, normalizeAttendee, type AgendaItem, type Attendee } from '../../client/meeting-parts';

export interface ArchiveMeeting {
  id: string;
  title: string;
  body_name?: string;
  meeting_type: string;
  scheduled_start?: string;
  [member: string]: unknown;
}

export interface ArchivePage {
  meetings: ArchiveMeeting[];
  total: number;
}

export interface ArchiveSearchHit {
  document_id: string;
  document_name: string;
  text: string;
  speaker: string;
  start: number;
  [member: string]: unknown;
}

export interface ArchiveVideoSegment {
  id: string;
  video_url: string;
  [member: string]: unknown;
}

/** The members of an index point the archive reads. */
export interface ArchiveIndexPoint {
  id: string;
  video_timestamp: number;
  label: string;
  [member: string]: unknown;
}

export interface ArchiveMeetingDetail {
  meeting: ArchiveMeeting;
  attendees: Attendee[];
  agenda: AgendaItem[];
  index_points: ArchiveIndexPoint[];
}

export function normalizeArchiveMeeting(raw: unknown): ArchiveMeeting | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const meeting: ArchiveMeeting = {
    ...raw,
    id,
    title: readString(raw.title),
    meeting_type: readString(raw.meeting_type),
  };
  setOptional(meeting, 'body_name', optionalString(raw.body_name));
  setOptional(meeting, 'scheduled_start', optionalString(raw.scheduled_start));
  return meeting;
}

export function normalizeArchivePage(raw: unknown): ArchivePage | undefined {
  if (!isRecord(raw)) return undefined;
  const meetings = readArray(raw.meetings, normalizeArchiveMeeting);
  return { meetings, total: readNumber(raw.total, meetings.length) };
}

/** A hit that names nothing to open is dropped. */
export function normalizeArchiveHit(raw: unknown): ArchiveSearchHit | undefined {
  if (!isRecord(raw)) return undefined;
  const documentId = readId(raw.document_id);
  if (documentId === undefined) return undefined;
  return {
    ...raw,
    document_id: documentId,
    document_name: readString(raw.document_name),
    text: readString(raw.text),
    speaker: readString(raw.speaker),
    start: readNumber(raw.start),
  };
}

/** Only parts with a server path can be played. */
export function normalizeVideoSegment(raw: unknown): ArchiveVideoSegment | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  const url = optionalString(raw.video_url);
  if (id === undefined || url === undefined || !url.startsWith('/')) return undefined;
  return { ...raw, id, video_url: url };
}

export function normalizeIndexPoint(raw: unknown): ArchiveIndexPoint | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  const at = optionalNumber(raw.video_timestamp);
  if (id === undefined || at === undefined) return undefined;
  return { ...raw, id, video_timestamp: at, label: readString(raw.label) };
}

export function normalizeMeetingDetail(raw: unknown): ArchiveMeetingDetail | undefined {
  if (!isRecord(raw)) return undefined;
  const meeting = normalizeArchiveMeeting(raw.meeting);
  if (meeting === undefined) return undefined;
  return {
    meeting,
    attendees: readArray(raw.attendees, normalizeAttendee),
    agenda: readArray(raw.agenda, normalizeAgendaItem),
    index_points: readArray(raw.index_points, normalizeIndexPoint),
  };
}
