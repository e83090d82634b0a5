// Title, summary and actions of one transcript: back, Copy, one download per output file.
import { ChevronLeft, CircleCheck, Copy, Download } from 'lucide-preact';
import { api } from '../../client/api-client';
import { formatDuration } from '../../frame/format';
import type { JobResult } from './types';

interface TranscriptHeaderProps {
  jobId: string;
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

export function TranscriptHeader({ jobId, title, result, copied, onBack, onCopy }: TranscriptHeaderProps) {
  return (
    <div class="mb-4 flex items-start gap-3">
      <button
        type="button"
        aria-label="Back"
        class="mt-0.5 rounded-lg p-1.5 text-surface-400 hover:bg-surface-800 hover:text-surface-200"
        onClick={onBack}
      >
        <ChevronLeft size={20} />
      </button>
      <div class="min-w-0 flex-1">
        <h1 class="truncate text-xl font-semibold text-surface-100" data-testid="transcript-title">
          {title}
        </h1>
        {result && (
          <p class="text-xs text-surface-500" data-testid="transcript-summary">
            {summaryLine(result)}
          </p>
        )}
      </div>
      <div class="flex shrink-0 flex-wrap items-center justify-end gap-2">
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
            onClick={() => {
              api.downloadFile(jobId, filename).catch((error) => console.error('Download failed:', error));
            }}
          >
            <Download size={16} />
            {`.${format}`}
          </button>
        ))}
      </div>
    </div>
  );
}
