// Records of health, jobs and models as the server sends them. Server answers are outside input:
// the normalisers below run where the records enter, so views can trust the member types they read.
// Members the client does not read are passed through unchanged.
import { isRecord, optionalNumber, optionalString, readId, readNumber, readString, setOptional } from './records';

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
  /** Written by the page only: the additional server the job lives on (none: the connected one). */
  _server?: string;
  /** Written by the page only: the job's server stopped answering; the job is as last listed. */
  _unreachable?: boolean;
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

/** None for an answer that is not a record (such as an empty body): there is nothing to show. */
export function normalizeServerInfo(raw: unknown): ServerInfo | null {
  if (!isRecord(raw)) return null;
  const info: ServerInfo = { ...raw };
  if (isRecord(raw.gpu)) {
    const gpu: GpuInfo = { ...raw.gpu, available: raw.gpu.available === true };
    setOptional(gpu, 'device_name', optionalString(raw.gpu.device_name));
    setOptional(gpu, 'vram_total_gb', optionalNumber(raw.gpu.vram_total_gb));
    info.gpu = gpu;
  } else {
    delete info.gpu;
  }
  if (isRecord(raw.system)) {
    const system: SystemInfo = { ...raw.system };
    setOptional(system, 'platform', optionalString(raw.system.platform));
    info.system = system;
  } else {
    delete info.system;
  }
  return info;
}

/** A job without a usable id cannot be shown, opened or deleted, so it is dropped (undefined). */
export function normalizeJob(raw: unknown): Job | undefined {
  if (!isRecord(raw)) return undefined;
  const id = readId(raw.id);
  if (id === undefined) return undefined;
  const job: Job = {
    ...raw,
    id,
    status: readString(raw.status),
    original_filename: readString(raw.original_filename),
    file_size: readNumber(raw.file_size),
    model: readString(raw.model),
    created_at: readString(raw.created_at),
    updated_at: readString(raw.updated_at),
    progress: readNumber(raw.progress),
  };
  for (const key of ['completed_at', 'progress_message', 'error'] as const) {
    setOptional(job, key, optionalString(raw[key]));
  }
  // Where a job lives is the page's to say: a server's own member of that name would send its
  // results, downloads and deletion to another server.
  delete job._server;
  delete job._unreachable;
  return job;
}

export function normalizeModel(raw: unknown): ModelInfo | undefined {
  if (!isRecord(raw)) return undefined;
  const name = readString(raw.name);
  if (name === '') return undefined;
  const model: ModelInfo = { ...raw, name, downloaded: raw.downloaded === true };
  setOptional(model, 'size_estimate', optionalString(raw.size_estimate));
  setOptional(model, 'size_mb', optionalNumber(raw.size_mb));
  return model;
}
