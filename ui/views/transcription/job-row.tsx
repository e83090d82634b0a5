// One job of the queue: state icon, file facts, live progress or the failure, and its actions.
import { CircleCheck, CircleX, Clock, FileAudio, LoaderCircle, Play, Trash2 } from 'lucide-preact';
import type { Job } from '../../client/types';
import { IconButton } from '../../components/icon-button';
import { formatFileSize, formatRelativeTime } from '../../frame/format';
import { percentOf } from './job-options';

function StatusIcon({ status }: { status: string }) {
  switch (status) {
    case 'processing':
      return <LoaderCircle size={16} class="shrink-0 animate-spin text-primary-400" aria-label="processing" />;
    case 'complete':
      return <CircleCheck size={16} class="shrink-0 text-emerald-400" aria-label="complete" />;
    case 'failed':
      return <CircleX size={16} class="shrink-0 text-red-400" aria-label="failed" />;
    default:
      return <Clock size={16} class="shrink-0 text-surface-400" aria-label="queued" />;
  }
}

interface JobRowProps {
  job: Job;
  /** The name of the job's server, shown while more than one server takes jobs. */
  serverName?: string;
  onOpen: (job: Job) => void;
  onDelete: (job: Job) => void;
}

export function JobRow({ job, serverName, onOpen, onDelete }: JobRowProps) {
  const { status, created_at: created } = job;
  const percent = percentOf(job.progress);
  const message = job.progress_message ?? '';
  const error = job.error ?? '';
  return (
    <div
      class="group flex items-center gap-3 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3"
      data-testid="job-row"
      data-status={status}
      data-unreachable={job._unreachable ? 'true' : undefined}
    >
      <FileAudio size={18} class="shrink-0 text-surface-400" />
      <StatusIcon status={status} />
      <div class="min-w-0 flex-1">
        <p class="truncate text-sm text-surface-200" data-testid="job-name">
          <bdi>{job.original_filename}</bdi>
        </p>
        <div class="mt-0.5 flex gap-3 text-xs text-surface-500">
          <span>{formatFileSize(job.file_size)}</span>
          <span>{job.model}</span>
          <span>{created === '' ? '' : formatRelativeTime(created)}</span>
          {serverName !== undefined && (
            <span class="min-w-0 truncate" data-testid="job-server">
              <bdi>{serverName}</bdi>
            </span>
          )}
          {job._unreachable && <span class="shrink-0 text-amber-400">server unreachable</span>}
        </div>
        {status === 'processing' && (
          <div class="mt-2" data-testid="job-progress">
            <div class="flex justify-between gap-3 text-xs text-surface-400">
              <span class="truncate">{message === '' ? 'Processing...' : message}</span>
              <span class="shrink-0" data-testid="job-percent">{`${percent}%`}</span>
            </div>
            <div
              class="mt-1 h-1.5 w-full overflow-hidden rounded-full bg-surface-800"
              role="progressbar"
              aria-label={`Progress of ${job.original_filename}`}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <div
                class="h-full rounded-full bg-primary-500 transition-[width] duration-300"
                data-testid="job-bar"
                style={{ width: `${Math.min(100, Math.max(0, percent))}%` }}
              />
            </div>
          </div>
        )}
        {status === 'failed' && error !== '' && <p class="mt-1 truncate text-xs text-red-400">{error}</p>}
      </div>
      <div class="flex shrink-0 items-center gap-1">
        {status === 'complete' && (
          <IconButton
            title="View results"
            class="rounded-lg p-2 text-surface-400 hover:bg-surface-800 hover:text-primary-400"
            onClick={() => onOpen(job)}
          >
            <Play size={16} />
          </IconButton>
        )}
        <IconButton
          title="Delete"
          class="rounded-lg p-2 text-surface-400 opacity-0 transition-opacity hover:bg-surface-800 hover:text-red-400 focus-visible:opacity-100 group-hover:opacity-100"
          onClick={() => onDelete(job)}
        >
          <Trash2 size={16} />
        </IconButton>
      </div>
    </div>
  );
}
