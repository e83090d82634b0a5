// The end of the workflow: "Merge & Export", then the merged document's exports and captions.
import { CircleCheck, Download, FileText, LoaderCircle } from 'lucide-preact';
import { captionDownloadUrl, documentDownloadUrl, type ExportFiles } from './api';
import type { EditorialDocument } from './types';

/** Lets the web view download a server file under a name; the link never joins the page. */
export function followDownload(url: string, filename: string) {
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.click();
}

const CAPTION_FORMATS = ['vtt', 'srt'] as const;

/** The name a caption file is saved under: the document's name with the format's extension. */
export function captionFileName(documentName: string, format: string): string {
  return `${documentName === '' ? 'captions' : documentName}.${format}`;
}

interface MergeCardProps {
  doc: EditorialDocument;
  exportFiles: ExportFiles | null;
  merging: boolean;
  onMerge: () => void;
}

export function MergeCard({ doc, exportFiles, merging, onMerge }: MergeCardProps) {
  const merged = doc.status === 'complete' || exportFiles !== null;
  return (
    <div class="mt-4 rounded-xl border border-surface-700 bg-surface-900 px-4 py-4" data-testid="merge-card">
      {merged ? (
        <>
          <p class="flex items-center gap-2 text-sm text-emerald-400">
            <CircleCheck size={18} />
            Document merged successfully
          </p>
          {exportFiles !== null && (
            <div class="mt-3 flex flex-wrap gap-2">
              {Object.entries(exportFiles).map(([format, filename]) => (
                <button
                  key={format}
                  type="button"
                  class="flex items-center gap-1.5 rounded-lg bg-primary-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-primary-700"
                  onClick={() => followDownload(documentDownloadUrl(doc.id, filename), filename)}
                >
                  <Download size={14} />
                  {format.toUpperCase()}
                </button>
              ))}
              {CAPTION_FORMATS.map((format) => (
                <a
                  key={format}
                  href={captionDownloadUrl(doc.id, format)}
                  download={captionFileName(doc.name, format)}
                  class="flex items-center gap-1.5 rounded-lg bg-surface-700 px-3 py-1.5 text-sm font-medium text-surface-200 hover:bg-surface-600"
                >
                  <Download size={14} />
                  {format.toUpperCase()}
                </a>
              ))}
            </div>
          )}
        </>
      ) : (
        <button
          type="button"
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:cursor-not-allowed disabled:opacity-50"
          disabled={merging}
          onClick={onMerge}
        >
          {merging ? <LoaderCircle size={16} class="animate-spin" /> : <FileText size={16} />}
          {merging ? 'Merging...' : 'Merge & Export'}
        </button>
      )}
    </div>
  );
}
