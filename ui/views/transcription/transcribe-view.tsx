// Home view: drop or pick recordings, set the options of the next jobs, watch the job queue.
import { ChevronDown } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { useLocation } from 'wouter-preact';
import { errorMessage } from '../../client/api-client';
import type { Job } from '../../client/types';
import { Alert } from '../../components/alert';
import { PageHeader } from '../../components/page-header';
import { VirtualList } from '../../components/virtual-list';
import { useLive } from '../../components/use-live';
import { appStore, useAppStore } from '../../store/app-store';
import type { RoutedUpload } from '../../store/fleet';
import { keyOf, resultsPath, serverOf, serversInUse } from '../../store/servers';
import { DropZone, type UploadState } from './drop-zone';
import { JobRow } from './job-row';
import {
  UPLOAD_LIMIT,
  buildJobOptions,
  effectiveModel,
  modelChoices,
  oversizeMessage,
  type PanelOptions,
} from './job-options';
import { ProcessingOptions } from './processing-options';
import { useJobWatch } from './use-job-watch';

/** Where an upload went, and which servers it passed over on the way. */
export function routingNote(fileName: string, routed: RoutedUpload): string {
  const note = `Sent "${fileName}" to ${routed.server.name}`;
  if (routed.passedOver.length === 0) return note;
  return `${note} (${routed.passedOver.map((p) => `${p.server.name}: ${p.reason}`).join('; ')})`;
}

export function TranscribeView() {
  const jobs = useAppStore((s) => s.jobs);
  const models = useAppStore((s) => s.models);
  const serverUrl = useAppStore((s) => s.serverUrl);
  const servers = useAppStore((s) => s.servers);
  const statuses = useAppStore((s) => s.serverStatuses);
  const [, navigate] = useLocation();
  const inUse = serversInUse(serverUrl, servers);
  const several = inUse.length > 1;

  const [options, setOptions] = useState<PanelOptions>(() => {
    const s = appStore.getState();
    return {
      model: s.defaultModel,
      diarize: s.defaultDiarize,
      language: s.defaultLanguage,
      speakerCount: null,
      nameTemplate: s.defaultOutputTemplate,
    };
  });
  const [speakerEntry, setSpeakerEntry] = useState('');
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [upload, setUpload] = useState<UploadState | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notes, setNotes] = useState<string[]>([]);

  useJobWatch(jobs);

  const others = statuses.filter((s) => s.healthy && inUse.some((server) => server.id === s.id));
  const choices = modelChoices(
    models,
    others.flatMap((s) => s.models ?? []),
  );
  const panel: PanelOptions = { ...options, model: effectiveModel(options.model, choices) };
  const optionsRef = useRef(panel);
  optionsRef.current = panel;
  const live = useLive();

  // Files dropped while a batch is going up join that batch, so nothing the user hands over is lost
  // and uploads stay one at a time.
  const queue = useRef<File[]>([]);
  const batchCount = useRef(0);
  const running = useRef(false);

  const runBatch = async () => {
    running.current = true;
    if (live()) {
      setError(null);
      setNotes([]);
      setUploading(true);
    }
    let position = 0;
    while (queue.current.length > 0) {
      const file = queue.current.shift()!;
      position += 1;
      if (file.size > UPLOAD_LIMIT) {
        if (live()) setError(oversizeMessage(file.name));
        continue;
      }
      const index = position;
      const show = (sent: number, total: number) => {
        if (live()) setUpload({ index, count: batchCount.current, name: file.name, sent, total });
      };
      show(0, file.size);
      const jobOptions = buildJobOptions(optionsRef.current, appStore.getState().defaultOutputFormats);
      try {
        const routed = await appStore.getState().routeUpload(file, jobOptions, show);
        const state = appStore.getState();
        // Where a job went is only news while more than one server takes jobs.
        if (live() && serversInUse(state.serverUrl, state.servers).length > 1) {
          setNotes((old) => [...old, routingNote(file.name, routed)]);
        }
      } catch (err) {
        console.error('Upload failed:', err);
        if (live()) setError(errorMessage(err) || 'Upload failed');
      }
    }
    try {
      await appStore.getState().refreshJobs();
    } finally {
      running.current = false;
      // Files handed over while the list was being refreshed go up as a batch of their own.
      batchCount.current = queue.current.length;
      if (live()) {
        setUpload(null);
        setUploading(false);
      }
      if (queue.current.length > 0) void runBatch();
    }
  };

  const onFiles = (files: File[]) => {
    queue.current.push(...files);
    batchCount.current += files.length;
    if (running.current) {
      setUpload((u) => (u ? { ...u, count: batchCount.current } : u));
      return;
    }
    void runBatch();
  };

  const onDelete = async (job: Job) => {
    if (!window.confirm('Delete this job? This cannot be undone.')) return;
    try {
      const client = appStore.getState().clientOf(serverOf(job));
      if (client === undefined) throw new Error('The server of this job is no longer listed');
      await client.deleteJob(job.id);
    } catch (err) {
      console.error('Delete failed:', err);
    }
    await appStore.getState().refreshJobs();
  };
  const onOpen = (job: Job) => navigate(resultsPath(job));
  const serverName = (job: Job) => {
    const id = serverOf(job);
    return inUse.find((s) => s.id === id)?.name ?? servers.find((s) => s.id === id)?.name ?? '';
  };

  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <PageHeader title="Transcribe" />
      <DropZone uploading={uploading} progress={upload} onFiles={onFiles} />
      {error !== null && <Alert class="mt-4">{error}</Alert>}
      {notes.length > 0 && (
        <ul class="mt-3 space-y-0.5 text-xs text-surface-400" aria-label="Where the uploads went">
          {notes.map((note, i) => (
            <li key={i} data-testid="routing-note">
              {note}
            </li>
          ))}
        </ul>
      )}
      <button
        type="button"
        class="mt-4 flex items-center gap-1 text-sm text-surface-400 hover:text-surface-200"
        aria-expanded={optionsOpen}
        onClick={() => setOptionsOpen((open) => !open)}
      >
        Processing Options
        <ChevronDown size={16} class={`transition-transform ${optionsOpen ? 'rotate-180' : ''}`} />
      </button>
      {optionsOpen && (
        <div class="mt-3">
          <ProcessingOptions
            options={panel}
            choices={choices}
            speakerEntry={speakerEntry}
            onChange={(patch) => setOptions((o) => ({ ...o, ...patch }))}
            onSpeakerEntry={setSpeakerEntry}
          />
        </div>
      )}
      {jobs.length > 0 && (
        <section class="mt-8">
          <h2 class="mb-3 text-lg font-semibold text-surface-100">Job Queue</h2>
          <VirtualList
            items={jobs}
            itemKey={keyOf}
            estimate={80}
            testId="job-queue"
            renderItem={(job) => (
              <div class="pb-2">
                <JobRow
                  job={job}
                  serverName={several ? serverName(job) : undefined}
                  onOpen={onOpen}
                  onDelete={(j) => void onDelete(j)}
                />
              </div>
            )}
          />
        </section>
      )}
    </div>
  );
}
