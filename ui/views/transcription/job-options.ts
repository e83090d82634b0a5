// Rules of a new job: which models may be chosen, which options are sent, how big a file may be.
import type { Job, JobOptions, ModelInfo } from '../../client/types';
import { serverOf } from '../../store/servers';

/** 5 GB counted in binary units; a file of exactly this size is still accepted. */
export const UPLOAD_LIMIT = 5 * 1024 * 1024 * 1024;

/** Offered while the server has listed no models at all. */
export const FALLBACK_MODELS = ['tiny', 'base', 'small', 'medium', 'large-v3'];

export const TEMPLATE_VARIABLES = ['{original}', '{date}', '{time}', '{seq:03d}', '{model}', '{speakers}', '{job_id}'];

export interface PanelOptions {
  model: string;
  diarize: boolean;
  language: string;
  speakerCount: number | null;
  nameTemplate: string;
}

/**
 * The connected server's downloaded models, then those only other servers in use have (a job
 * with one of these goes to a server that has it).
 */
export function modelChoices(models: readonly ModelInfo[], elsewhere: readonly string[] = []): string[] {
  if (models.length === 0 && elsewhere.length === 0) return FALLBACK_MODELS;
  const own = models.filter((model) => model.downloaded).map((model) => model.name);
  return [...new Set([...own, ...elsewhere])];
}

/**
 * The model a new job runs with: the chosen one while the server offers it, else the server's
 * first offered model, so what the panel shows is what is sent.
 */
export function effectiveModel(chosen: string, choices: readonly string[]): string {
  return choices.length === 0 || choices.includes(chosen) ? chosen : choices[0];
}

/** The whole-number part of the typed entry; an empty or unreadable entry means "detect". */
export function parseSpeakerCount(entry: string): number | null {
  if (entry.trim() === '') return null;
  const value = Number(entry);
  return Number.isFinite(value) ? Math.trunc(value) : null;
}

export function buildJobOptions(panel: PanelOptions, outputFormats: readonly string[]): JobOptions {
  const options: JobOptions = { model: panel.model, diarize: panel.diarize };
  if (panel.language !== '') options.language = panel.language;
  if (panel.speakerCount !== null) options.num_speakers = panel.speakerCount;
  options.output_formats = [...outputFormats];
  if (panel.nameTemplate !== '') options.output_name_template = panel.nameTemplate;
  return options;
}

export function oversizeMessage(fileName: string): string {
  return `File "${fileName}" exceeds the 5 GB limit`;
}

/**
 * Whole per cent, halves rounded up. The product is cut to 12 significant digits first so that
 * 0.285 counts as 28.5, not 28.4999….
 */
export function percentOf(progress: number): number {
  return Math.round(Number((progress * 100).toPrecision(12)));
}

export function isBusy(jobs: readonly Job[]): boolean {
  return jobs.some((job) => job.status === 'queued' || job.status === 'processing');
}

export interface RunningJob {
  serverId: string;
  jobId: string;
}

/** Each server's running job: its first in the list with the status "processing", while it answers. */
export function runningJobs(jobs: readonly Job[]): RunningJob[] {
  const found = new Map<string, string>();
  for (const job of jobs) {
    const serverId = serverOf(job);
    if (job.status === 'processing' && !job._unreachable && !found.has(serverId)) found.set(serverId, job.id);
  }
  return [...found].map(([serverId, jobId]) => ({ serverId, jobId }));
}
