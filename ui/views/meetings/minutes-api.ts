// Minutes operations over the one ApiClient. The meeting id and file name go into paths as they stand.
import { api } from '../../client/api-client';
import { rawQuery } from '../../client/query';
import { isRecord, readList } from '../../client/records';
import {
  normalizeApproval,
  normalizePreview,
  normalizeTemplate,
  type MinutesApproval,
  type MinutesPreview,
  type MinutesTemplate,
} from './minutes-types';

const TEMPLATES = '/api/minutes/templates';

export async function listMinutesTemplates(): Promise<MinutesTemplate[]> {
  return readList(await api.request(TEMPLATES), TEMPLATES, normalizeTemplate);
}

export async function createMinutesTemplate(template: Partial<MinutesTemplate>): Promise<unknown> {
  return api.request(TEMPLATES, { method: 'POST', body: JSON.stringify(template) });
}

export async function previewMinutes(meetingId: string, templateType: string): Promise<MinutesPreview> {
  const path = `/api/meetings/${meetingId}/minutes/preview${rawQuery('template_type', templateType)}`;
  const preview = normalizePreview(await api.request(path));
  if (preview === undefined) throw new Error(`Unexpected response from ${path}`);
  return preview;
}

export interface MinutesChoice {
  templateId: string;
  templateType: string;
  format: string;
}

/** Yields the name of the file the server made. */
export async function generateMinutes(meetingId: string, choice: MinutesChoice): Promise<string> {
  const path = `/api/meetings/${meetingId}/minutes/generate`;
  const body = {
    ...(choice.templateId === '' ? {} : { template_id: choice.templateId }),
    template_type: choice.templateType,
    format: choice.format,
  };
  const answer = await api.request(path, { method: 'POST', body: JSON.stringify(body) });
  if (!isRecord(answer) || typeof answer.filename !== 'string') throw new Error(`Unexpected response from ${path}`);
  return answer.filename;
}

export function minutesDownloadUrl(meetingId: string, filename: string): string {
  return api.absoluteUrl(`/api/meetings/${meetingId}/minutes/download/${filename}`);
}

function approval(answer: unknown, path: string): MinutesApproval {
  const value = normalizeApproval(answer);
  if (value === undefined) throw new Error(`Unexpected response from ${path}`);
  return value;
}

export async function getMinutesApproval(meetingId: string): Promise<MinutesApproval> {
  const path = `/api/meetings/${meetingId}/minutes`;
  return approval(await api.request(path), path);
}

/** approvedOn: the day the body approved them, YYYY-MM-DD. */
export async function approveMinutes(meetingId: string, approvedOn: string): Promise<MinutesApproval> {
  const path = `/api/meetings/${meetingId}/minutes/approve`;
  return approval(await api.request(path, { method: 'POST', body: JSON.stringify({ approved_on: approvedOn }) }), path);
}

export async function unapproveMinutes(meetingId: string): Promise<MinutesApproval> {
  const path = `/api/meetings/${meetingId}/minutes/unapprove`;
  return approval(await api.request(path, { method: 'POST' }), path);
}
