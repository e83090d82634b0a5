// Minutes templates and the structured preview the server composes, normalised where they enter.
import { identifier, isRecord, normalizeList } from '../../client/types';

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

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const names = (value: unknown) => (Array.isArray(value) ? value.filter((n): n is string => typeof n === 'string') : []);

export function normalizeTemplate(raw: unknown): MinutesTemplate | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  return { ...raw, id, name: text(raw.name) ?? '', template_type: text(raw.template_type) ?? '' };
}

function normalizeMotion(raw: unknown): MinutesMotion | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    text: text(raw.text) ?? '',
    moved_by: text(raw.moved_by),
    seconded_by: text(raw.seconded_by),
    status: text(raw.status) ?? '',
    yea: count(raw.yea),
    nay: count(raw.nay),
    abstain: count(raw.abstain),
  };
}

function normalizeRemark(raw: unknown): MinutesRemark | undefined {
  if (!isRecord(raw)) return undefined;
  return { speaker: text(raw.speaker) ?? '', text: text(raw.text) ?? '' };
}

function normalizeSection(raw: unknown): MinutesSection | undefined {
  if (!isRecord(raw)) return undefined;
  if (raw.type === 'roll_call') {
    return { type: 'roll_call', present: names(raw.present), absent: names(raw.absent), quorum: raw.quorum === true };
  }
  if (raw.type === 'agenda_item') {
    const number = raw.item_number;
    return {
      type: 'agenda_item',
      item_number: typeof number === 'string' || (typeof number === 'number' && Number.isFinite(number)) ? number : undefined,
      title: text(raw.title) ?? '',
      description: text(raw.description),
      motions: Array.isArray(raw.motions) ? normalizeList(raw.motions, normalizeMotion) : [],
      discussion: Array.isArray(raw.discussion) ? normalizeList(raw.discussion, normalizeRemark) : [],
    };
  }
  return { type: 'other' };
}

export function normalizePreview(raw: unknown): MinutesPreview | undefined {
  if (!isRecord(raw)) return undefined;
  return {
    title: text(raw.title) ?? '',
    body_name: text(raw.body_name),
    location: text(raw.location),
    scheduled_start: text(raw.scheduled_start),
    sections: Array.isArray(raw.sections) ? normalizeList(raw.sections, normalizeSection) : [],
  };
}
