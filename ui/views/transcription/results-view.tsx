// Results: without a job in the route, the picker of completed jobs; with one, its transcript.
import { CircleCheck, FileText } from 'lucide-preact';
import { useLocation, useParams } from 'wouter-preact';
import { PageHeader } from '../../components/page-header';
import { VirtualList } from '../../components/virtual-list';
import { formatRelativeTime } from '../../frame/format';
import { useAppStore } from '../../store/app-store';
import { CONNECTED, keyOf, resultsPath } from '../../store/servers';
import { TranscriptView } from './transcript-view';

function ResultsPicker() {
  const jobs = useAppStore((s) => s.jobs);
  const [, navigate] = useLocation();
  const done = jobs.filter((job) => job.status === 'complete');
  return (
    <div class="mx-auto w-full max-w-4xl p-6">
      <PageHeader title="Results" />
      {done.length === 0 ? (
        <div class="flex flex-col items-center py-16 text-surface-500">
          <FileText size={48} class="mb-3 opacity-40" />
          <p>No completed transcriptions yet</p>
        </div>
      ) : (
        <VirtualList
          items={done}
          itemKey={keyOf}
          estimate={72}
          testId="results-list"
          renderItem={(job) => {
            const when = job.completed_at || job.updated_at;
            return (
              <div class="pb-2">
                <button
                  type="button"
                  class="flex w-full items-center gap-3 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3 text-left hover:bg-surface-800/50"
                  data-testid="result-row"
                  onClick={() => navigate(resultsPath(job))}
                >
                  <CircleCheck size={18} class="shrink-0 text-emerald-400" />
                  <span class="min-w-0 flex-1">
                    <bdi class="block truncate text-sm text-surface-200">{job.original_filename}</bdi>
                    <span class="block text-xs text-surface-500">
                      {`${job.model} · ${when === '' ? '' : formatRelativeTime(when)}`}
                    </span>
                  </span>
                </button>
              </div>
            );
          }}
        />
      )}
    </div>
  );
}

/** `/results/:jobId` for a job of the connected server, `/results/:serverId/:jobId` for another's. */
export function ResultsView(props: { jobId?: string; serverId?: string }) {
  const params = useParams<{ jobId?: string; serverId?: string }>();
  const jobId = props.jobId ?? params.jobId;
  const serverId = props.serverId ?? params.serverId ?? CONNECTED;
  if (jobId === undefined || jobId === '') return <ResultsPicker />;
  // Keyed so that each transcript starts with fresh view state.
  return <TranscriptView key={`${serverId}/${jobId}`} jobId={jobId} serverId={serverId} />;
}
