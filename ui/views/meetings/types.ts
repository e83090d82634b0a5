// Records of meetings, attendees, agenda items, motions and votes as the server sends them.
// Normalised where they enter, so the views can trust the member types they read; members the
// client does not read are passed through unchanged.
import { capitalizeWords } from '../../frame/format';
import { isRecord, optionalString, readBoolean, readId, readString, setOptional } from '../../client/records';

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
  /** As the clerk recorded them, ISO date-times. */
  called_to_order_at?: string;
  adjourned_at?: string;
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

export function normalizeMeeting(raw: unknown): Meeting | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const meeting: Meeting = {
    ...raw,
    id,
    title: readString(raw.title),
    meeting_type: readString(raw.meeting_type),
    status: readString(raw.status),
    is_public: readBoolean(raw.is_public),
  };
  setOptional(meeting, 'body_name', optionalString(raw.body_name));
  setOptional(meeting, 'scheduled_start', optionalString(raw.scheduled_start));
  setOptional(meeting, 'location', optionalString(raw.location));
  setOptional(meeting, 'document_id', readId(raw.document_id));
  setOptional(meeting, 'called_to_order_at', optionalString(raw.called_to_order_at));
  setOptional(meeting, 'adjourned_at', optionalString(raw.adjourned_at));
  return meeting;
}

export function normalizeMotion(raw: unknown): Motion | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const motion: Motion = { ...raw, id, motion_text: readString(raw.motion_text), status: readString(raw.status) };
  setOptional(motion, 'moved_by', optionalString(raw.moved_by));
  setOptional(motion, 'seconded_by', optionalString(raw.seconded_by));
  setOptional(motion, 'agenda_item_id', readId(raw.agenda_item_id));
  return motion;
}

export function normalizeVote(raw: unknown): Vote | undefined {
  if (!isRecord(raw)) return undefined;
  const attendee = readId(raw.attendee_id);
  const vote = optionalString(raw.vote);
  if (attendee === undefined || vote === undefined) return undefined;
  return { attendee_id: attendee, vote };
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

/** "vice_chair" reads "Vice Chair": the first underscore only becomes a space. */
export function roleLabel(role: string): string {
  return capitalizeWords(role.replace('_', ' '));
}

/** Statuses of attendance that count as present, in the roll call and for voting. */
export const PRESENT_VALUES: readonly string[] = ['present', 'late', 'remote'];

export function countsAsPresent(attendance: string | undefined): boolean {
  return attendance !== undefined && PRESENT_VALUES.includes(attendance);
}
