// Records of health, jobs and models as the server sends them. Server answers are outside input:
// the normalisers below run where the records enter, so views can trust the member types they read.
// Members the client does not read are passed through unchanged.

export interface GpuInfo {
  available: boolean;
  device_name?: string;
  vram_total_gb?: number;
  [member: string]: unknown;
}

export interface SystemInfo {
  platform?: string;
  [member: string]: unknown;
}

export interface ServerInfo {
  gpu?: GpuInfo;
  system?: SystemInfo;
  [member: string]: unknown;
}

export interface ModelInfo {
  name: string;
  downloaded: boolean;
  size_estimate?: string;
  size_mb?: number;
  [member: string]: unknown;
}

export type JobStatus = 'queued' | 'processing' | 'complete' | 'failed';

export interface Job {
  id: string;
  /** One of the four JobStatus values; any other text is kept as sent and matches none of them. */
  status: JobStatus | (string & {});
  original_filename: string;
  file_size: number;
  model: string;
  created_at: string;
  updated_at: string;
  completed_at?: string;
  progress: number;
  progress_message?: string;
  error?: string;
  [member: string]: unknown;
}

export interface JobOptions {
  model?: string;
  language?: string;
  num_speakers?: number;
  diarize?: boolean;
  output_formats?: string[];
  output_name_template?: string;
}

/** One message of a job's progress channel, passed on whole as it arrived. */
export interface JobProgress {
  /** As sent: normally a number (1 or more: finished, negative: failed), but not checked. */
  progress: number;
  message?: string;
  [member: string]: unknown;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** Identifiers are opaque texts; a server that sends numbers gets them compared as texts. */
export function identifier(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return undefined;
}

export function normalizeServerInfo(raw: unknown): ServerInfo {
  if (!isRecord(raw)) return {};
  const info: ServerInfo = { ...raw };
  if (isRecord(raw.gpu)) {
    const gpu: GpuInfo = { ...raw.gpu, available: raw.gpu.available === true };
    const name = text(raw.gpu.device_name);
    const vram = finite(raw.gpu.vram_total_gb);
    if (name === undefined) delete gpu.device_name; else gpu.device_name = name;
    if (vram === undefined) delete gpu.vram_total_gb; else gpu.vram_total_gb = vram;
    info.gpu = gpu;
  } else {
    delete info.gpu;
  }
  if (isRecord(raw.system)) {
    const system: SystemInfo = { ...raw.system };
    const platform = text(raw.system.platform);
    if (platform === undefined) delete system.platform; else system.platform = platform;
    info.system = system;
  } else {
    delete info.system;
  }
  return info;
}

/** A job without a usable id cannot be shown, opened or deleted, so it is dropped (undefined). */
export function normalizeJob(raw: unknown): Job | undefined {
  if (!isRecord(raw)) return undefined;
  const id = identifier(raw.id);
  if (id === undefined) return undefined;
  const job: Job = {
    ...raw,
    id,
    status: text(raw.status) ?? '',
    original_filename: text(raw.original_filename) ?? '',
    file_size: finite(raw.file_size) ?? 0,
    model: text(raw.model) ?? '',
    created_at: text(raw.created_at) ?? '',
    updated_at: text(raw.updated_at) ?? '',
    progress: finite(raw.progress) ?? 0,
  };
  for (const key of ['completed_at', 'progress_message', 'error'] as const) {
    const value = text(raw[key]);
    if (value === undefined) delete job[key]; else job[key] = value;
  }
  return job;
}

export function normalizeModel(raw: unknown): ModelInfo | undefined {
  if (!isRecord(raw)) return undefined;
  const name = text(raw.name);
  if (name === undefined || name === '') return undefined;
  const model: ModelInfo = { ...raw, name, downloaded: raw.downloaded === true };
  const estimate = text(raw.size_estimate);
  const mb = finite(raw.size_mb);
  if (estimate === undefined) delete model.size_estimate; else model.size_estimate = estimate;
  if (mb === undefined) delete model.size_mb; else model.size_mb = mb;
  return model;
}

export function normalizeList<T>(raw: unknown[], normalize: (item: unknown) => T | undefined): T[] {
  const out: T[] = [];
  for (const item of raw) {
    const value = normalize(item);
    if (value !== undefined) out.push(value);
  }
  return out;
}
