// The one client object through which the page reaches the transcription server.
import { isRecord, readArray, readList } from './records';
import {
  normalizeJob,
  normalizeModel,
  normalizeServerInfo,
  type Job,
  type JobOptions,
  type JobProgress,
  type ModelInfo,
  type ServerInfo,
} from './types';

export const REQUEST_TIMEOUT_MS = 30_000;
export const DOWNLOAD_URL_LIFETIME_MS = 60_000;

export interface RequestOptions {
  method?: string;
  /** Ready JSON text. */
  body?: string;
  /** Replace defaults of the same name (names compare case-insensitively). */
  headers?: Record<string, string>;
  /** In place of the common 30-second limit. */
  timeoutMs?: number;
}

/** What a read of one of the client's lists may change of the exchange. */
export type ReadOptions = Pick<RequestOptions, 'timeoutMs'>;

/** A refused request: the message is the server's `detail`, else "HTTP " and the status. */
export class ApiError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

/** The message text of a failure, or "" where it carries none; callers put their own text there. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (isRecord(error) && typeof error.message === 'string') return error.message;
  return '';
}

export type UploadProgress = (sentBytes: number, totalBytes: number) => void;

function detailText(detail: unknown): string {
  if (detail === undefined || detail === null) return '';
  if (typeof detail === 'string') return detail;
  if (typeof detail === 'number' || typeof detail === 'boolean') return String(detail);
  // Structured details (such as a list of validation problems) are shown as their JSON text.
  try {
    return JSON.stringify(detail) ?? '';
  } catch {
    return '';
  }
}

function refusal(body: unknown, status: number): ApiError {
  const detail = isRecord(body) ? detailText(body.detail) : '';
  return new ApiError(detail !== '' ? detail : `HTTP ${status}`, status);
}

function parseAnswer<T>(text: string, path: string): T | undefined {
  if (text === '') return undefined;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error(`Invalid JSON response from ${path}`);
  }
}

function parseOrEmpty(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return {};
  }
}

function isProgressMessage(value: unknown): value is JobProgress {
  return isRecord(value) && 'progress' in value;
}

interface Kept<T = unknown> {
  etag: string | null;
  text: string;
  value: T;
  total: number | null;
}

/** How many tagged answers a client keeps (the job list and the pages of meetings seen last). */
const KEPT_LISTS = 16;

export class ApiClient {
  /** Scheme, host, port and any path prefix, without a trailing slash; empty until configured. */
  baseUrl = '';
  /**
   * The last answers of the tagged lists (see readTagged), newest last, with what was made of
   * them; forgotten whenever the client is configured.
   */
  private kept = new Map<string, Kept>();

  configure(url: string): void {
    this.baseUrl = url.endsWith('/') ? url.slice(0, -1) : url;
    this.kept.clear();
  }

  isConfigured(): boolean {
    return this.baseUrl !== '';
  }

  headers(): Record<string, string> {
    return { 'Content-Type': 'application/json' };
  }

  /** `baseUrl` followed by a server-relative path (one that begins with "/"). */
  absoluteUrl(path: string): string {
    return this.baseUrl + path;
  }

  /**
   * A JSON request under the 30-second limit, which covers reading the body too. Yields the parsed
   * answer, or undefined for an empty one.
   */
  async request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T | undefined> {
    const { text } = await this.exchange(path, options);
    return parseAnswer<T>(text, path);
  }

  /**
   * A list the server renders once per change and tags (the jobs, the meetings): the answer is
   * kept for its path with its ETag, which goes back in If-None-Match; an answer the same as the
   * kept one (a 304, or the same text) yields the very value read last time, so a refresh that
   * finds nothing new changes nothing. `total` is the server's X-Total-Count, when it sends one.
   */
  async readTagged<T>(
    path: string,
    read: (answer: unknown) => T,
    options: ReadOptions = {},
  ): Promise<{ value: T; total: number | null }> {
    const known = this.kept.get(path) as Kept<T> | undefined;
    const headers: Record<string, string> = known?.etag ? { 'If-None-Match': known.etag } : {};
    const answer = await this.exchange(path, { ...options, headers });
    if (known && (answer.status === 304 || answer.text === known.text)) {
      return { value: known.value, total: known.total };
    }
    if (answer.status === 304) throw new Error(`Unexpected response from ${path}`);
    const value = read(parseAnswer(answer.text, path));
    this.kept.delete(path);
    this.kept.set(path, { etag: answer.etag, text: answer.text, value, total: answer.total });
    if (this.kept.size > KEPT_LISTS) this.kept.delete(this.kept.keys().next().value as string);
    return { value, total: answer.total };
  }

  /** The answer's status, body text, ETag and X-Total-Count; a refusal throws, a 304 does not. */
  private async exchange(
    path: string,
    options: RequestOptions,
  ): Promise<{ status: number; text: string; etag: string | null; total: number | null }> {
    const url = this.baseUrl + path;
    const headers = new Headers(this.headers());
    for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), options.timeoutMs ?? REQUEST_TIMEOUT_MS);
    try {
      const response = await fetch(url, {
        method: options.method ?? 'GET',
        body: options.body,
        headers,
        signal: controller.signal,
        // Answers are live state: never one kept by a cache, and a 304 reaches the caller.
        cache: 'no-store',
      });
      if (!response.ok && response.status !== 304) {
        let body: unknown;
        try {
          body = await response.json();
        } catch {
          body = {};
        }
        throw refusal(body, response.status);
      }
      const total = Number.parseInt(response.headers.get('X-Total-Count') ?? '', 10);
      return {
        status: response.status,
        text: await response.text(),
        etag: response.headers.get('ETag'),
        total: Number.isFinite(total) ? total : null,
      };
    } finally {
      clearTimeout(timer);
    }
  }

  /**
   * Uploads a recording as a new job. No time limit: a large upload takes as long as it takes.
   * XMLHttpRequest rather than fetch, because only it reports upload progress.
   */
  submitJob(file: File, options: JobOptions = {}, onProgress?: UploadProgress): Promise<Job> {
    const form = new FormData();
    form.append('file', file, file.name);
    if (options.model !== undefined && options.model !== '') form.append('model', options.model);
    if (options.language !== undefined && options.language !== '') form.append('language', options.language);
    if (options.num_speakers !== undefined && options.num_speakers !== null) {
      form.append('num_speakers', String(options.num_speakers));
    }
    if (options.diarize !== undefined && options.diarize !== null) {
      form.append('diarize', options.diarize ? 'true' : 'false');
    }
    if (options.output_formats !== undefined && options.output_formats !== null) {
      form.append('output_formats', JSON.stringify(options.output_formats));
    }
    if (options.output_name_template !== undefined && options.output_name_template !== '') {
      form.append('output_name_template', options.output_name_template);
    }
    const path = '/api/jobs';
    const url = this.baseUrl + path;
    return new Promise<Job>((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', url);
      if (onProgress) {
        xhr.upload.onprogress = (event) => {
          onProgress(event.loaded, event.lengthComputable ? event.total : file.size);
        };
      }
      xhr.onload = () => {
        const text = xhr.responseText;
        if (xhr.status < 200 || xhr.status > 299) {
          reject(refusal(parseOrEmpty(text), xhr.status));
          return;
        }
        let answer: unknown;
        try {
          answer = JSON.parse(text);
        } catch {
          reject(new Error(`Invalid JSON response from ${path}`));
          return;
        }
        resolve((normalizeJob(answer) ?? answer) as Job);
      };
      xhr.onerror = () => reject(new TypeError('Network error'));
      xhr.onabort = () => reject(new DOMException('The upload was aborted.', 'AbortError'));
      xhr.send(form);
    });
  }

  /** The file name is percent-encoded, so that a stored name holding "#", "?" or "%" still arrives whole. */
  downloadUrl(jobId: string, filename: string): string {
    return `${this.baseUrl}/api/jobs/${jobId}/download/${encodeURIComponent(filename)}`;
  }

  /** Fetches an output file and hands it to the web view as a download under `filename`. */
  async downloadFile(jobId: string, filename: string): Promise<void> {
    const response = await fetch(this.downloadUrl(jobId, filename));
    if (!response.ok) throw new ApiError(`Download failed: HTTP ${response.status}`, response.status);
    const blob = await response.blob();
    const objectUrl = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = objectUrl;
    link.download = filename;
    link.click();
    setTimeout(() => URL.revokeObjectURL(objectUrl), DOWNLOAD_URL_LIFETIME_MS);
  }

  /**
   * Opens a job's progress channel. Each JSON message with a `progress` member is passed on whole;
   * anything else is dropped. The channel is never reopened. Returns the unsubscribe function.
   */
  subscribeProgress(jobId: string, onProgress: (progress: JobProgress) => void): () => void {
    const url = `${this.baseUrl.replace(/^http/i, 'ws')}/api/jobs/${jobId}/progress`;
    let socket: WebSocket;
    try {
      socket = new WebSocket(url);
    } catch (error) {
      // A base URL that cannot name a channel: the channel simply ends, like a failed one.
      console.warn('Progress channel failed:', error);
      return () => {};
    }
    let closed = false;
    socket.onmessage = (event: MessageEvent) => {
      if (closed) return;
      let value: unknown;
      try {
        value = JSON.parse(typeof event.data === 'string' ? event.data : String(event.data));
      } catch {
        return;
      }
      if (isProgressMessage(value)) onProgress(value);
    };
    socket.onerror = () => {
      if (!closed) socket.close();
    };
    socket.onclose = () => {
      closed = true;
    };
    return () => {
      closed = true;
      // 0 = connecting, 1 = open
      if (socket.readyState === 0 || socket.readyState === 1) socket.close();
    };
  }

  async health(options: ReadOptions = {}): Promise<ServerInfo | null> {
    return normalizeServerInfo(await this.request('/api/health', options));
  }

  /**
   * The job list. An answer the same as the last one (a 304 to the ETag sent along, or the same
   * text) yields the very list given last time, so a refresh that finds nothing new changes nothing.
   */
  async listJobs(options: ReadOptions = {}): Promise<Job[]> {
    const path = '/api/jobs';
    return (await this.readTagged(path, (answer) => readList(answer, path, normalizeJob), options)).value;
  }

  async getJob(id: string): Promise<Job> {
    const path = `/api/jobs/${id}`;
    const job = normalizeJob(await this.request(path));
    if (job === undefined) throw new Error(`Unexpected response from ${path}`);
    return job;
  }

  /** The raw result record; views/transcription normalises it into a JobResult. */
  async getJobResult(id: string): Promise<unknown> {
    return this.request(`/api/jobs/${id}/result`);
  }

  async deleteJob(id: string): Promise<void> {
    await this.request(`/api/jobs/${id}`, { method: 'DELETE' });
  }

  /** Accepts a bare list or a record whose `models` member holds it; anything else is empty. */
  async listModels(options: ReadOptions = {}): Promise<ModelInfo[]> {
    const answer = await this.request('/api/models', options);
    const list = Array.isArray(answer) ? answer : isRecord(answer) ? answer.models : undefined;
    return readArray(list, normalizeModel);
  }

  async downloadModel(name: string): Promise<void> {
    await this.request(`/api/models/${name}/download`, { method: 'POST' });
  }
}

/** The one instance for the life of the page. */
export const api = new ApiClient();
