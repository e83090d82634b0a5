// Minutes templates and the structured preview the server composes, normalised where they enter.
import {
  isRecord,
  optionalNumber,
  optionalString,
  readArray,
  readBoolean,
  readId,
  readNumber,
  readString,
  readStrings,
} from '../../client/records';

export interface MinutesTemplate {
  id: string;
  name: string;
  template_type: string;
  [member: string]: unknown;
}

/** Names under one heading: an attendance of the roll call, or a vote of a motion. */
export interface NameGroup {
  key: string;
  label: string;
  names: string[];
}

export interface MinutesMotion {
  text: string;
  moved_by?: string;
  seconded_by?: string;
  status: string;
  /** False while no vote is held: the result is the status alone. */
  voted: boolean;
  yea: number;
  nay: number;
  abstain: number;
  recused: number;
  absent: number;
  votes: NameGroup[];
}

export interface MinutesRemark {
  speaker: string;
  text: string;
}

export interface Signature {
  intro: string;
  name: string;
  office: string;
}

export type MinutesSection =
  | {
      type: 'roll_call';
      present: string[];
      absent: string[];
      groups: NameGroup[];
      quorum: boolean;
      quorum_line?: string;
    }
  | {
      type: 'agenda_item';
      item_number?: string | number;
      title: string;
      description?: string;
      motions: MinutesMotion[];
      discussion: MinutesRemark[];
    }
  | { type: 'attestation'; approval: string; signatures: Signature[] }
  | { type: 'other' };

export interface MinutesFact {
  label: string;
  value: string;
}

export interface MinutesPreview {
  title: string;
  heading?: string;
  body_name?: string;
  location?: string;
  scheduled_start?: string;
  approval?: { state: string; label: string };
  record: MinutesFact[];
  sections: MinutesSection[];
}

/** Whether the body has approved a meeting's minutes, and on what date (YYYY-MM-DD). */
export interface MinutesApproval {
  state: 'draft' | 'approved';
  approved_on?: string;
}

export const TEMPLATE_TYPES = [
  { value: 'verbatim', label: 'Verbatim (full transcript)' },
  { value: 'summary', label: 'Summary (agenda organized)' },
  { value: 'action_item', label: 'Action Items only' },
] as const;

export const MINUTES_FORMATS = [
  { value: 'docx', label: 'DOCX (Word)' },
  { value: 'pdf', label: 'PDF' },
  { value: 'txt', label: 'Plain Text' },
] as const;

export function normalizeTemplate(raw: unknown): MinutesTemplate | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  return { ...raw, id, name: readString(raw.name), template_type: readString(raw.template_type) };
}

function normalizeGroup(key: string) {
  return (raw: unknown): NameGroup | undefined => {
    if (!isRecord(raw)) return undefined;
    return { key: readString(raw[key]), label: readString(raw.label), names: readStrings(raw.names) };
  };
}

function normalizeMotion(raw: unknown): MinutesMotion | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    text: readString(raw.text),
    moved_by: optionalString(raw.moved_by),
    seconded_by: optionalString(raw.seconded_by),
    status: readString(raw.status),
    // A server that sends no such flag still sends its counts.
    voted: readBoolean(raw.voted, true),
    yea: readNumber(raw.yea),
    nay: readNumber(raw.nay),
    abstain: readNumber(raw.abstain),
    recused: readNumber(raw.recused),
    absent: readNumber(raw.absent),
    votes: readArray(raw.votes, normalizeGroup('vote')),
  };
}

function normalizeRemark(raw: unknown): MinutesRemark | undefined {
  if (!isRecord(raw)) return undefined;
  return { speaker: readString(raw.speaker), text: readString(raw.text) };
}

function normalizeSignature(raw: unknown): Signature | undefined {
  if (!isRecord(raw)) return undefined;
  return { intro: readString(raw.intro), name: readString(raw.name), office: readString(raw.office) };
}

function normalizeFact(raw: unknown): MinutesFact | undefined {
  if (!isRecord(raw)) return undefined;
  return { label: readString(raw.label), value: readString(raw.value) };
}

function normalizeSection(raw: unknown): MinutesSection | undefined {
  if (!isRecord(raw)) return undefined;
  if (raw.type === 'roll_call') {
    return {
      type: 'roll_call',
      present: readStrings(raw.present),
      absent: readStrings(raw.absent),
      groups: readArray(raw.groups, normalizeGroup('attendance')),
      quorum: readBoolean(raw.quorum),
      quorum_line: optionalString(raw.quorum_line),
    };
  }
  if (raw.type === 'agenda_item') {
    return {
      type: 'agenda_item',
      item_number: optionalString(raw.item_number) ?? optionalNumber(raw.item_number),
      title: readString(raw.title),
      description: optionalString(raw.description),
      motions: readArray(raw.motions, normalizeMotion),
      discussion: readArray(raw.discussion, normalizeRemark),
    };
  }
  if (raw.type === 'attestation') {
    return {
      type: 'attestation',
      approval: readString(raw.approval),
      signatures: readArray(raw.signatures, normalizeSignature),
    };
  }
  return { type: 'other' };
}

export function normalizePreview(raw: unknown): MinutesPreview | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    title: readString(raw.title),
    heading: optionalString(raw.heading),
    body_name: optionalString(raw.body_name),
    location: optionalString(raw.location),
    scheduled_start: optionalString(raw.scheduled_start),
    approval: isRecord(raw.approval)
      ? { state: readString(raw.approval.state), label: readString(raw.approval.label) }
      : undefined,
    record: readArray(raw.record, normalizeFact),
    sections: readArray(raw.sections, normalizeSection),
  };
}

export function normalizeApproval(raw: unknown): MinutesApproval | undefined {
  if (!isRecord(raw)) return undefined;
  const approvedOn = optionalString(raw.approved_on);
  return raw.state === 'approved' && approvedOn !== undefined
    ? { state: 'approved', approved_on: approvedOn }
    : { state: 'draft' };
}
