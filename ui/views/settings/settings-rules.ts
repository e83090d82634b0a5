// The rules of the settings controls: model lists, format toggles, new additional servers, number fields.
import type { ModelInfo } from '../../client/types';
import type { BackendServer } from '../../store/app-store';

export const MODEL_CHOICES = ['tiny', 'base', 'small', 'medium', 'large-v3'] as const;
export const OUTPUT_FORMATS = ['json', 'txt', 'srt', 'docx'] as const;
export const TEMPLATE_VARIABLES = ['{original}', '{date}', '{time}', '{seq:03d}', '{model}', '{speakers}', '{job_id}'];

export interface ModelChoice {
  name: string;
  /** False for a name the server has not downloaded: a job asking for it runs on another model. */
  onServer: boolean;
}

/**
 * A default model's list: the server's downloaded models, then the fixed names it lacks, then the
 * stored choice when it is neither, so that it is shown as it is rather than replaced. Before the
 * server has listed its models nothing is known to be missing.
 */
export function modelChoices(models: readonly ModelInfo[], stored: string): ModelChoice[] {
  const own = models.filter((m) => m.downloaded).map((m) => m.name);
  const known = models.length > 0;
  const choices = own.map((name) => ({ name, onServer: true }));
  for (const name of [...MODEL_CHOICES, stored]) {
    if (name !== '' && !choices.some((c) => c.name === name)) choices.push({ name, onServer: !known });
  }
  return choices;
}

export const modelLabel = ({ name, onServer }: ModelChoice) => (onServer ? name : `${name} (not on this server)`);

/**
 * A selected format is removed unless it is the last one; an unselected one goes to the end.
 * Undefined when nothing changes.
 */
export function toggleFormat(formats: readonly string[], format: string): string[] | undefined {
  if (!formats.includes(format)) return [...formats, format];
  if (formats.length <= 1) return undefined;
  return formats.filter((f) => f !== format);
}

/** The entry the plus button adds; undefined while the URL field is blank. */
export function newServerEntry(
  existing: readonly BackendServer[],
  nameField: string,
  urlField: string,
  newId: () => string = () => crypto.randomUUID(),
): BackendServer | undefined {
  const trimmed = urlField.trim();
  if (trimmed === '') return undefined;
  let name = nameField.trim();
  if (name === '') {
    try {
      name = new URL(trimmed).hostname;
    } catch {
      name = trimmed;
    }
  }
  return {
    id: newId(),
    name,
    url: trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed,
    enabled: true,
    priority: existing.length + 1,
  };
}

/** The integer the text begins with; 5 when there is none or it is 0. */
export function parsePollInterval(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) || n === 0 ? 5 : n;
}

/** The number the text holds (fractions and 0 allowed); 2 when it holds none. */
export function parseOverlap(text: string): number {
  const n = Number.parseFloat(text);
  return Number.isNaN(n) ? 2 : n;
}

/** How many jobs a server took since the app started. */
export function routedLine(count: number): string {
  return `${count} ${count === 1 ? 'job' : 'jobs'} sent since the app started`;
}
