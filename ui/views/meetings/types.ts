// Records of meetings, attendees, agenda items, motions and votes as the server sends them.
// Normalised where they enter, so the views can trust the member types they read; members the
// client does not read are passed through unchanged.
import { identifier, isRecord, normalizeList } from '../../client/types';

export interface Meeting {
  id: string;
  title: string;
  meeting_type: string;
  body_name?: string;
  status: string;
  is_public: boolean;
  scheduled_start?: string;
  location?: string;
  document_id?: string;
  [member: string]: unknown;
}

export interface Attendee {
  id: string;
  name: string;
  title?: string;
  role: string;
  attendance?: string;
  [member: string]: unknown;
}

export interface AgendaItem {
  id: string;
  title: string;
  item_type: string;
  item_number?: string | number;
  sort_order: number;
  video_timestamp?: number | null;
  [member: string]: unknown;
}

export interface Motion {
  id: string;
  motion_text: string;
  agenda_item_id?: string;
  moved_by?: string;
  seconded_by?: string;
  status: string;
  [member: string]: unknown;
}

export interface Vote {
  attendee_id: string;
  vote: string;
}

export interface RollCallEntry {
  attendee_id: string;
  attendance: string;
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** Optional text members: kept when they are texts, dropped otherwise. */
function optionalTexts<T extends Record<string, unknown>>(record: T, raw: Record<string, unknown>, keys: string[]): T {
  for (const key of keys) {
    const value = text(raw[key]);
    if (value === undefined) delete record[key];
    else (record as Record<string, unknown>)[key] = value;
  }
  return record;
}

export function normalizeMeeting(raw: unknown): Meeting | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const meeting: Meeting = {
    ...raw,
    id,
    title: text(raw.title) ?? '',
    meeting_type: text(raw.meeting_type) ?? '',
    status: text(raw.status) ?? '',
    is_public: raw.is_public === true,
  };
  optionalTexts(meeting, raw, ['body_name', 'scheduled_start', 'location']);
  const documentId = identifier(raw.document_id);
  if (documentId === undefined) delete meeting.document_id;
  else meeting.document_id = documentId;
  return meeting;
}

export function normalizeAttendee(raw: unknown): Attendee | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const attendee: Attendee = { ...raw, id, name: text(raw.name) ?? '', role: text(raw.role) ?? '' };
  return optionalTexts(attendee, raw, ['title', 'attendance']);
}

export function normalizeAgendaItem(raw: unknown): AgendaItem | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const item: AgendaItem = {
    ...raw,
    id,
    title: text(raw.title) ?? '',
    item_type: text(raw.item_type) ?? '',
    sort_order: finite(raw.sort_order) ?? 0,
  };
  const number = raw.item_number;
  if (typeof number === 'string' || finite(number) !== undefined) item.item_number = number as string | number;
  else delete item.item_number;
  const stamp = finite(raw.video_timestamp);
  if (stamp === undefined) item.video_timestamp = null;
  else item.video_timestamp = stamp;
  return item;
}

export function normalizeMotion(raw: unknown): Motion | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const motion: Motion = { ...raw, id, motion_text: text(raw.motion_text) ?? '', status: text(raw.status) ?? '' };
  optionalTexts(motion, raw, ['moved_by', 'seconded_by']);
  const item = identifier(raw.agenda_item_id);
  if (item === undefined) delete motion.agenda_item_id;
  else motion.agenda_item_id = item;
  return motion;
}

export function normalizeVote(raw: unknown): Vote | undefined {
  if (!isRecord(raw)) return undefined;
  const attendee = identifier(raw.attendee_id);
  const vote = text(raw.vote);
  if (attendee === undefined || vote === undefined) return undefined;
  return { attendee_id: attendee, vote };
}

export function listOf<T>(answer: unknown, path: string, normalize: (raw: unknown) => T | undefined): T[] {
  if (!Array.isArray(answer)) throw new Error(`Unexpected response from ${path}`);
  return normalizeList(answer, normalize);
}

export const MEETING_TYPES = [
  { value: 'regular', label: 'Regular' },
  { value: 'special', label: 'Special' },
  { value: 'committee', label: 'Committee' },
  { value: 'hearing', label: 'Hearing' },
  { value: 'workshop', label: 'Workshop' },
] as const;

export const ATTENDEE_ROLES = [
  { value: 'chair', label: 'Chair' },
  { value: 'vice_chair', label: 'Vice Chair' },
  { value: 'member', label: 'Member' },
  { value: 'clerk', label: 'Clerk' },
  { value: 'guest', label: 'Guest' },
  { value: 'presenter', label: 'Presenter' },
] as const;

export const AGENDA_ITEM_TYPES = [
  { value: 'call_to_order', label: 'Call to Order' },
  { value: 'roll_call', label: 'Roll Call' },
  { value: 'approval', label: 'Approval' },
  { value: 'discussion', label: 'Discussion' },
  { value: 'action', label: 'Action' },
  { value: 'report', label: 'Report' },
  { value: 'public_comment', label: 'Public Comment' },
  { value: 'adjournment', label: 'Adjournment' },
] as const;

/** The first letter of each word in upper case; the rest as it stands. */
export function capitalizeWords(value: string): string {
  return value.replace(/(^|\s)(\S)/g, (_m, space: string, first: string) => space + first.toUpperCase());
}

/** "vice_chair" reads "Vice Chair": the first underscore only becomes a space. */
export function roleLabel(role: string): string {
  return capitalizeWords(role.replace('_', ' '));
}

/** The date part of an ISO date-time: the text before the first "T" (all of it when there is none). */
export function datePart(value: string): string {
  const t = value.indexOf('T');
  return t === -1 ? value : value.slice(0, t);
}

/** Statuses of attendance that count as present, in the roll call and for voting. */
export const PRESENT_VALUES: readonly string[] = ['present', 'late', 'remote'];

export function countsAsPresent(attendance: string | undefined): boolean {
  return attendance !== undefined && PRESENT_VALUES.includes(attendance);
}
