// Title, summary and actions of one transcript: back, Copy, one download per output file.
import { ChevronLeft, CircleCheck, Copy, Download } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { errorMessage } from '../../client/api-client';
import { Alert } from '../../components/alert';
import { formatDuration } from '../../frame/format';
import { appStore } from '../../store/app-store';
import type { JobResult } from './types';

interface TranscriptHeaderProps {
  jobId: string;
  /** The job's server (store/servers.ts), which its files are downloaded from. */
  serverId: string;
  title: string;
  result: JobResult | undefined;
  copied: boolean;
  onBack: () => void;
  onCopy: () => void;
}

function outputFiles(result: JobResult | undefined): [string, string][] {
  return result ? Object.entries(result.output_files) : [];
}

export function summaryLine(result: JobResult): string {
  return `${formatDuration(result.duration)} · ${result.segments.length} segments · ${result.speakers.length} speakers`;
}

const action =
  'flex items-center gap-1.5 rounded-lg border border-surface-700 bg-surface-800 px-3 py-1.5 text-sm text-surface-200 hover:bg-surface-700';

export function TranscriptHeader({ jobId, serverId, title, result, copied, onBack, onCopy }: TranscriptHeaderProps) {
  const [failed, setFailed] = useState<{ filename: string; message: string } | null>(null);

  const download = (filename: string) => {
    setFailed(null);
    const client = appStore.getState().clientOf(serverId);
    const done = client
      ? client.downloadFile(jobId, filename)
      : Promise.reject(new Error('The server of this job is no longer listed'));
    done.catch((error) => {
      console.error('Download failed:', error);
      setFailed({ filename, message: errorMessage(error) || 'Download failed' });
    });
  };

  // The title keeps at least 18 rem; where the buttons do not fit beside it they wrap below it.
  return (
    <div class="mb-4">
      <div class="flex flex-wrap items-start gap-x-3 gap-y-3">
        <div class="flex min-w-0 flex-[1_1_18rem] items-start gap-3">
          <button
            type="button"
            aria-label="Back"
            class="mt-0.5 shrink-0 rounded-lg p-1.5 text-surface-400 hover:bg-surface-800 hover:text-surface-200"
            onClick={onBack}
          >
            <ChevronLeft size={20} />
          </button>
          <div class="min-w-0 flex-1">
            {/* A job the store does not know has no name to show, but the heading still names the view
                and keeps its line, so the summary does not move up under it. */}
            <h1
              class="min-h-7 truncate text-xl font-semibold text-surface-100"
              data-testid="transcript-title"
              title={title}
              aria-label={title === '' ? 'Transcript' : undefined}
            >
              {title}
            </h1>
            {result && (
              <p class="text-xs text-surface-500" data-testid="transcript-summary">
                {summaryLine(result)}
              </p>
            )}
          </div>
        </div>
        <div class="ml-auto flex flex-wrap items-center justify-end gap-2" data-testid="transcript-actions">
          <button type="button" class={action} onClick={onCopy}>
            {copied ? <CircleCheck size={16} class="text-emerald-400" /> : <Copy size={16} />}
            {copied ? 'Copied' : 'Copy'}
          </button>
          {outputFiles(result).map(([format, filename]) => (
            <button
              key={format}
              type="button"
              class={action}
              data-testid="download-button"
              onClick={() => download(filename)}
            >
              <Download size={16} />
              {`.${format}`}
            </button>
          ))}
        </div>
      </div>
      {failed !== null && (
        <Alert class="mt-3" title={`Could not download ${failed.filename}`}>
          {failed.message}
        </Alert>
      )}
    </div>
  );
}
