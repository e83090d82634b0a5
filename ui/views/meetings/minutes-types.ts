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

export interface MinutesMotion {
  text: string;
  moved_by?: string;
  seconded_by?: string;
  status: string;
  yea: number;
  nay: number;
  abstain: number;
}

export interface MinutesRemark {
  speaker: string;
  text: string;
}

export type MinutesSection =
  | { type: 'roll_call'; present: string[]; absent: string[]; quorum: boolean }
  | {
      type: 'agenda_item';
      item_number?: string | number;
      title: string;
      description?: string;
      motions: MinutesMotion[];
      discussion: MinutesRemark[];
    }
  | { type: 'other' };

export interface MinutesPreview {
  title: string;
  body_name?: string;
  location?: string;
  scheduled_start?: string;
  sections: MinutesSection[];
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

function normalizeMotion(raw: unknown): MinutesMotion | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    text: readString(raw.text),
    moved_by: optionalString(raw.moved_by),
    seconded_by: optionalString(raw.seconded_by),
    status: readString(raw.status),
    yea: readNumber(raw.yea),
    nay: readNumber(raw.nay),
    abstain: readNumber(raw.abstain),
  };
}

function normalizeRemark(raw: unknown): MinutesRemark | undefined {
  if (!isRecord(raw)) return undefined;
  return { speaker: readString(raw.speaker), text: readString(raw.text) };
}

function normalizeSection(raw: unknown): MinutesSection | undefined {
  if (!isRecord(raw)) return undefined;
  if (raw.type === 'roll_call') {
    return {
      type: 'roll_call',
      present: readStrings(raw.present),
      absent: readStrings(raw.absent),
      quorum: readBoolean(raw.quorum),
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
  return { type: 'other' };
}

export function normalizePreview(raw: unknown): MinutesPreview | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    title: readString(raw.title),
    body_name: optionalString(raw.body_name),
    location: optionalString(raw.location),
    scheduled_start: optionalString(raw.scheduled_start),
    sections: readArray(raw.sections, normalizeSection),
  };
}
