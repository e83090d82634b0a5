// Meeting operations over the one ApiClient. Identifiers go into paths as they stand.
import { api } from '../../client/api-client';
import { formQuery } from '../../client/query';
import { readList } from '../../client/records';
import { normalizeAgendaItem, normalizeAttendee, type AgendaItem, type Attendee } from '../../client/meeting-parts';
import {
  normalizeMeeting,
  normalizeMotion,
  normalizeVote,
  type Meeting,
  type Motion,
  type RollCallEntry,
  type Vote,
} from './types';

const MEETINGS = '/api/meetings';

function record<T>(answer: unknown, path: string, normalize: (raw: unknown) => T | undefined): T {
  const value = normalize(answer);
  if (value === undefined) throw new Error(`Unexpected response from ${path}`);
  return value;
}

function post(path: string, body?: unknown) {
  return api.request(path, { method: 'POST', body: body === undefined ? undefined : JSON.stringify(body) });
}

function put(path: string, body: unknown) {
  return api.request(path, { method: 'PUT', body: JSON.stringify(body) });
}

/** Leaves out the members whose value is an empty text. */
function withoutEmpty(fields: Record<string, string | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(fields)) if (value !== undefined && value !== '') out[key] = value;
  return out;
}

export interface MeetingFilters {
  status?: string;
  meeting_type?: string;
  body_name?: string;
  /** YYYY-MM: the meetings scheduled in that month. */
  month?: string;
  /** Only the meetings without a date. */
  unscheduled?: boolean;
  /** A page of at most this many, `offset` on. */
  limit?: number;
  offset?: number;
}

export interface MeetingPage {
  meetings: Meeting[];
  /** How many meetings the filtered list holds, however many the page has. */
  total: number;
}

/** The server's list, newest first; an unchanged one (ETag, 304) is the page read last time. */
export async function listMeetings(filters: MeetingFilters = {}): Promise<MeetingPage> {
  const path = `${MEETINGS}${formQuery([
    ['status', filters.status],
    ['meeting_type', filters.meeting_type],
    ['body_name', filters.body_name],
    ['month', filters.month],
    ['unscheduled', filters.unscheduled, filters.unscheduled === true],
    ['limit', filters.limit],
    ['offset', filters.offset, (filters.offset ?? 0) > 0],
  ])}`;
  const { value, total } = await api.readTagged(path, (answer) => readList(answer, path, normalizeMeeting));
  return { meetings: value, total: total ?? value.length };
}

export async function createMeeting(title: string, meetingType: string, bodyName: string): Promise<Meeting> {
  const body = { title, meeting_type: meetingType, ...withoutEmpty({ body_name: bodyName }) };
  return record(await post(MEETINGS, body), MEETINGS, normalizeMeeting);
}

export async function getMeeting(meetingId: string): Promise<Meeting> {
  const path = `${MEETINGS}/${meetingId}`;
  return record(await api.request(path), path, normalizeMeeting);
}

export async function deleteMeeting(meetingId: string): Promise<void> {
  await api.request(`${MEETINGS}/${meetingId}`, { method: 'DELETE' });
}

export async function publishMeeting(meetingId: string): Promise<void> {
  await post(`${MEETINGS}/${meetingId}/publish`);
}

export async function unpublishMeeting(meetingId: string): Promise<void> {
  await post(`${MEETINGS}/${meetingId}/unpublish`);
}

export async function updateMeeting(meetingId: string, fields: Partial<Meeting>): Promise<unknown> {
  return put(`${MEETINGS}/${meetingId}`, fields);
}

/** When the meeting was called to order and adjourned ("" clears one); the meeting as saved. */
export async function recordMeetingTimes(
  meetingId: string,
  times: { called_to_order_at: string; adjourned_at: string },
): Promise<Meeting> {
  const path = `${MEETINGS}/${meetingId}`;
  return record(await put(path, times), path, normalizeMeeting);
}

export async function listAttendees(meetingId: string): Promise<Attendee[]> {
  const path = `${MEETINGS}/${meetingId}/attendees`;
  return readList(await api.request(path), path, normalizeAttendee);
}

export async function addAttendee(meetingId: string, name: string, role: string): Promise<unknown> {
  return post(`${MEETINGS}/${meetingId}/attendees`, { name, role });
}

export async function removeAttendee(meetingId: string, attendeeId: string): Promise<void> {
  await api.request(`${MEETINGS}/${meetingId}/attendees/${attendeeId}`, { method: 'DELETE' });
}

export async function updateAttendee(
  meetingId: string,
  attendeeId: string,
  fields: Partial<Attendee>,
): Promise<unknown> {
  return put(`${MEETINGS}/${meetingId}/attendees/${attendeeId}`, fields);
}

export async function listAgenda(meetingId: string): Promise<AgendaItem[]> {
  const path = `${MEETINGS}/${meetingId}/agenda`;
  return readList(await api.request(path), path, normalizeAgendaItem);
}

export async function createAgendaItem(
  meetingId: string,
  title: string,
  itemType: string,
  sortOrder: number,
): Promise<unknown> {
  return post(`${MEETINGS}/${meetingId}/agenda`, { title, item_type: itemType, sort_order: sortOrder });
}

export async function deleteAgendaItem(meetingId: string, itemId: string): Promise<void> {
  await api.request(`${MEETINGS}/${meetingId}/agenda/${itemId}`, { method: 'DELETE' });
}

export async function updateAgendaItem(
  meetingId: string,
  itemId: string,
  fields: Partial<AgendaItem>,
): Promise<unknown> {
  return put(`${MEETINGS}/${meetingId}/agenda/${itemId}`, fields);
}

export async function updateRollCall(meetingId: string, attendees: RollCallEntry[]): Promise<void> {
  await post(`${MEETINGS}/${meetingId}/roll-call`, { attendees });
}

export async function listMotions(meetingId: string): Promise<Motion[]> {
  const path = `${MEETINGS}/${meetingId}/motions`;
  return readList(await api.request(path), path, normalizeMotion);
}

export interface NewMotion {
  motion_text: string;
  agenda_item_id: string;
  moved_by: string;
  seconded_by: string;
}

export async function createMotion(meetingId: string, motion: NewMotion): Promise<Motion> {
  const path = `${MEETINGS}/${meetingId}/motions`;
  const { motion_text, ...optional } = motion;
  return record(await post(path, { motion_text, ...withoutEmpty(optional) }), path, normalizeMotion);
}

export async function updateMotion(meetingId: string, motionId: string, fields: Partial<Motion>): Promise<unknown> {
  return put(`${MEETINGS}/${meetingId}/motions/${motionId}`, fields);
}

export async function listVotes(meetingId: string, motionId: string): Promise<Vote[]> {
  const path = `${MEETINGS}/${meetingId}/motions/${motionId}/votes`;
  return readList(await api.request(path), path, normalizeVote);
}

/** The body is a bare array of votes, not wrapped in an object. */
export async function bulkRecordVotes(meetingId: string, motionId: string, votes: Vote[]): Promise<unknown> {
  return post(`${MEETINGS}/${meetingId}/motions/${motionId}/votes/bulk`, votes);
}
