// The attendees and agenda items of a meeting, as the meetings and the archive read them.
import { isRecord, optionalNumber, optionalString, readId, readNumber, readString, setOptional } from './records';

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

export function normalizeAttendee(raw: unknown): Attendee | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const attendee: Attendee = { ...raw, id, name: readString(raw.name), role: readString(raw.role) };
  setOptional(attendee, 'title', optionalString(raw.title));
  setOptional(attendee, 'attendance', optionalString(raw.attendance));
  return attendee;
}

export function normalizeAgendaItem(raw: unknown): AgendaItem | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const item: AgendaItem = {
    ...raw,
    id,
    title: readString(raw.title),
    item_type: readString(raw.item_type),
    sort_order: readNumber(raw.sort_order),
    video_timestamp: optionalNumber(raw.video_timestamp) ?? null,
  };
  setOptional(item, 'item_number', optionalString(raw.item_number) ?? optionalNumber(raw.item_number));
  return item;
}
