// The application state record with its actions, and the persisted settings subset.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { createStore } from 'zustand/vanilla';
import { api, errorMessage } from '../client/api-client';
import { isRecord } from '../client/records';
import type { Job, ModelInfo, ServerInfo } from '../client/types';
import { listDocumentSegments, listDocuments } from '../views/editorial/documents-api';
import type { EditorialDocument, EditorialSegment } from '../views/editorial/types';
import type { SearchHit } from '../views/search/types';
import { listProfiles } from '../views/transcription/api';
import { failedResult, normalizeJobResult, type JobResult, type SpeakerProfile } from '../views/transcription/types';
import { createFleet, type FleetActions } from './fleet';
import { CONNECTED, jobKey, serversInUse, type BackendServer, type BackendServerStatus } from './servers';

export type { BackendServer, BackendServerStatus } from './servers';

export const STORAGE_KEY = 'quorvane';

/**
 * Job results by job key (store/servers.ts: the job's id on the connected server). Has no
 * prototype, so an id such as "constructor" finds nothing.
 */
export type ResultMap = Readonly<Record<string, JobResult | undefined>>;

export interface AppFields {
  serverUrl: string;
  connected: boolean;
  serverInfo: ServerInfo | null;
  servers: BackendServer[];
  serverStatuses: BackendServerStatus[];
  /** The connected server's health and load, asked for while other servers share the work. */
  connectedStatus: BackendServerStatus | null;
  /** How many jobs each server took since the page loaded, by server id. */
  routedJobs: Readonly<Record<string, number>>;
  /** Every server's jobs (store/fleet.ts); a job of an additional server names it in `_server`. */
  jobs: Job[];
  results: ResultMap;
  models: ModelInfo[];
  profiles: SpeakerProfile[];
  editorName: string;
  documents: EditorialDocument[];
  documentSegments: EditorialSegment[];
  searchResults: SearchHit[];
  searchQuery: string;
  searchTotal: number;
  defaultModel: string;
  defaultDiarize: boolean;
  defaultLanguage: string;
  defaultOutputFormats: string[];
  defaultOutputTemplate: string;
}

export interface AppActions extends FleetActions {
  setServer(url: string): void;
  /** Yields true once connected; never fails. */
  connect(): Promise<boolean>;
  disconnect(): void;
  loadResult(jobId: string, serverId?: string): Promise<void>;
  refreshModels(): Promise<void>;
  refreshProfiles(): Promise<void>;
  setEditorName(name: string): void;
  refreshDocuments(): Promise<void>;
  loadDocumentSegments(documentId: string): Promise<void>;
  setSearchResults(hits: SearchHit[], total: number): void;
  setSearchQuery(query: string): void;
  updateSettings(fields: Partial<AppFields>): void;
  updateJob(jobId: string, fields: Partial<Job>, serverId?: string): void;
  setServers(servers: BackendServer[]): void;
  setServerStatuses(statuses: BackendServerStatus[]): void;
}

export type AppState = AppFields & AppActions;

interface ConnectAttempt {
  url: string;
  running: boolean;
  done: Promise<boolean>;
}

function emptyResults(): ResultMap {
  return Object.create(null) as ResultMap;
}

export function initialFields(): AppFields {
  return {
    serverUrl: '',
    connected: false,
    serverInfo: null,
    servers: [],
    serverStatuses: [],
    connectedStatus: null,
    routedJobs: {},
    jobs: [],
    results: emptyResults(),
    models: [],
    profiles: [],
    editorName: '',
    documents: [],
    documentSegments: [],
    searchResults: [],
    searchQuery: '',
    searchTotal: 0,
    defaultModel: 'base',
    defaultDiarize: true,
    defaultLanguage: '',
    defaultOutputFormats: ['json', 'txt', 'srt'],
    defaultOutputTemplate: '',
  };
}

const FIELD_NAMES = Object.keys(initialFields()) as (keyof AppFields)[];

export interface PersistedSettings {
  serverUrl: string;
  defaultModel: string;
  defaultDiarize: boolean;
  defaultLanguage: string;
  defaultOutputFormats: string[];
  defaultOutputTemplate: string;
  servers: BackendServer[];
  editorName: string;
}

/** The persisted fields, in the order they are stored. */
function persisted(state: AppState): PersistedSettings {
  return {
    serverUrl: state.serverUrl,
    defaultModel: state.defaultModel,
    defaultDiarize: state.defaultDiarize,
    defaultLanguage: state.defaultLanguage,
    defaultOutputFormats: state.defaultOutputFormats,
    defaultOutputTemplate: state.defaultOutputTemplate,
    servers: state.servers,
    editorName: state.editorName,
  };
}

const isText = (v: unknown): v is string => typeof v === 'string';
const textOrNone = (v: unknown) => (isText(v) ? v : undefined);

function isServer(v: unknown): v is BackendServer {
  return (
    isRecord(v) &&
    isText(v.id) &&
    isText(v.name) &&
    isText(v.url) &&
    typeof v.enabled === 'boolean' &&
    typeof v.priority === 'number'
  );
}

/** What a stored member reads as, or undefined when it cannot replace its initial value. */
const STORED_READERS: { [K in keyof PersistedSettings]: (v: unknown) => PersistedSettings[K] | undefined } = {
  serverUrl: textOrNone,
  defaultModel: textOrNone,
  defaultDiarize: (v) => (typeof v === 'boolean' ? v : undefined),
  defaultLanguage: textOrNone,
  defaultOutputFormats: (v) => (Array.isArray(v) && v.every(isText) ? v : undefined),
  defaultOutputTemplate: textOrNone,
  // Entry by entry: one damaged entry must not cost the user the others.
  servers: (v) => (Array.isArray(v) ? v.filter(isServer) : undefined),
  editorName: textOrNone,
};

/**
 * The stored settings record's state. Storage that is missing, refuses access or holds garbage
 * reads as nothing; a record of another version is not used and is overwritten by the next change.
 */
function readSettings(): unknown {
  try {
    const text = globalThis.localStorage.getItem(STORAGE_KEY);
    const stored: unknown = text === null ? null : JSON.parse(text);
    if (!isRecord(stored) || (typeof stored.version === 'number' && stored.version !== 0)) return undefined;
    return stored.state;
  } catch {
    return undefined;
  }
}

function writeSettings(state: AppState) {
  try {
    globalThis.localStorage.setItem(STORAGE_KEY, JSON.stringify({ state: persisted(state), version: 0 }));
  } catch {
    // Without local storage the store works the same, only nothing is kept.
  }
}

/** Only the eight settings are restored, and only members of the right type. */
function mergeStored(stored: unknown, current: AppState): AppState {
  if (!isRecord(stored)) return current;
  const next: AppState = { ...current };
  for (const key of Object.keys(STORED_READERS) as (keyof PersistedSettings)[]) {
    const value = key in stored ? STORED_READERS[key](stored[key]) : undefined;
    if (value !== undefined) (next as unknown as Record<string, unknown>)[key] = value;
  }
  return next;
}

/** A fresh store, restored from local storage before it is returned. */
export function createAppStore() {
  const store = createStore<AppState>()((set, get) => {
    const fleet = createFleet(set, get);
    // One connect at a time: a call while one runs for the same address joins it. A call for
    // another address, or a disconnect, supersedes it: its answers are dropped from then on,
    // and its caller gets the outcome of the attempt that replaced it.
    let latest: ConnectAttempt | null = null;

    async function runConnect(attempt: ConnectAttempt): Promise<boolean> {
      const superseded = () => latest !== attempt;
      const outcome = (): Promise<boolean> => (latest === null ? Promise.resolve(false) : latest.done);
      try {
        api.configure(attempt.url);
        let info: ServerInfo | null;
        try {
          info = await api.health();
        } catch {
          if (superseded()) return outcome();
          set({ connected: false, serverInfo: null });
          return false;
        }
        if (superseded()) return outcome();
        set({ connected: true, serverInfo: info });
        const [jobs, models, profiles] = await Promise.allSettled([api.listJobs(), api.listModels(), listProfiles()]);
        if (superseded()) return outcome();
        const own = jobs.status === 'fulfilled' ? jobs.value : [];
        fleet.resetQueue(own);
        set({
          jobs: own,
          models: models.status === 'fulfilled' && Array.isArray(models.value) ? models.value : [],
          profiles: profiles.status === 'fulfilled' ? profiles.value : [],
        });
        // The other servers' jobs join the queue as each answers.
        if (serversInUse(attempt.url, get().servers).length > 1) void fleet.refreshJobs();
        return true;
      } catch {
        return false;
      } finally {
        attempt.running = false;
      }
    }

    return {
      ...initialFields(),
      ...fleet,

      setServer(url) {
        set({ serverUrl: url });
        api.configure(url);
      },

      connect() {
        const url = get().serverUrl;
        if (latest !== null && latest.running && latest.url === url) return latest.done;
        const attempt: ConnectAttempt = { url, running: true, done: Promise.resolve(false) };
        latest = attempt;
        attempt.done = runConnect(attempt);
        return attempt.done;
      },

      disconnect() {
        latest = null;
        fleet.resetQueue([]);
        set({ connected: false, serverInfo: null, connectedStatus: null, jobs: [], models: [], profiles: [] });
      },

      async loadResult(jobId, serverId = CONNECTED) {
        const key = jobKey(serverId, jobId);
        let result: JobResult;
        try {
          const client = fleet.clientOf(serverId);
          if (client === undefined) throw new Error('The server of this job is no longer listed');
          const answer = normalizeJobResult(await client.getJobResult(jobId));
          if (answer === undefined) throw new Error(`Unexpected response from /api/jobs/${jobId}/result`);
          result = answer;
        } catch (error) {
          console.warn('Failed to load result:', error);
          // A failed reload must not replace a transcript already on hand with the failure.
          const cached = get().results[key];
          if (cached !== undefined && cached._error === undefined) return;
          result = failedResult(errorMessage(error));
        }
        const results = Object.assign(emptyResults(), get().results, { [key]: result }) as ResultMap;
        set({ results });
      },

      async refreshModels() {
        try {
          set({ models: await api.listModels() });
        } catch (error) {
          console.warn('Failed to refresh models:', error);
        }
      },

      async refreshProfiles() {
        try {
          set({ profiles: await listProfiles() });
        } catch (error) {
          console.warn('Failed to refresh profiles:', error);
        }
      },

      setEditorName(name) {
        set({ editorName: name });
      },

      async refreshDocuments() {
        try {
          set({ documents: await listDocuments() });
        } catch (error) {
          console.warn('Failed to refresh documents:', error);
        }
      },

      async loadDocumentSegments(documentId) {
        try {
          set({ documentSegments: await listDocumentSegments(documentId) });
        } catch (error) {
          console.warn('Failed to load document segments:', error);
        }
      },

      setSearchResults(hits, total) {
        set({ searchResults: hits, searchTotal: total });
      },

      setSearchQuery(query) {
        set({ searchQuery: query });
      },

      updateSettings(fields) {
        // Only data fields: a stray member must not replace an action.
        const change: Partial<AppFields> = {};
        for (const key of FIELD_NAMES) {
          if (Object.prototype.hasOwnProperty.call(fields, key)) {
            (change as Record<string, unknown>)[key] = fields[key];
          }
        }
        set(change);
      },

      updateJob(jobId, fields, serverId = CONNECTED) {
        const { jobs } = get();
        const isIt = (job: Job) => job.id === jobId && (job._server ?? CONNECTED) === serverId;
        if (!jobs.some(isIt)) return;
        set({ jobs: jobs.map((job) => (isIt(job) ? { ...job, ...fields } : job)) });
      },

      setServers(servers) {
        set({ servers });
      },

      setServerStatuses(statuses) {
        set({ serverStatuses: statuses });
      },
    };
  });
  store.setState(mergeStored(readSettings(), store.getState()), true);
  // Every change writes the settings, so a record left stale or foreign is soon replaced.
  store.subscribe(writeSettings);
  return store;
}

export type AppStore = ReturnType<typeof createAppStore>;

/** The one store of the page. */
export const appStore: AppStore = createAppStore();

/**
 * Reads one value of the store in a component and redraws it whenever that value's identity
 * changes. A change between the draw and the subscription is caught by the check after subscribing.
 */
export function useAppStore<T>(selector: (state: AppState) => T): T {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const value = selector(appStore.getState());
  const latest = useRef({ selector, value });
  latest.current.selector = selector;
  latest.current.value = value;
  useLayoutEffect(() => {
    const check = () => {
      const next = latest.current.selector(appStore.getState());
      if (!Object.is(next, latest.current.value)) {
        latest.current.value = next;
        redraw(0);
      }
    };
    const unsubscribe = appStore.subscribe(check);
    check();
    return unsubscribe;
  }, []);
  return value;
}
