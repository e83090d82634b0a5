// The drop zone: a click opens the file picker, a drop hands over the files; while a batch goes up
// it shows how far the current file has got.
import { LoaderCircle, Upload } from 'lucide-preact';
import { useRef, useState } from 'preact/hooks';
import { formatFileSize } from '../../frame/format';

export interface UploadState {
  /** Position of the current file in the batch, from 1. */
  index: number;
  count: number;
  name: string;
  sent: number;
  total: number;
}

interface DropZoneProps {
  uploading: boolean;
  progress: UploadState | null;
  onFiles: (files: File[]) => void;
}

function uploadPercent(sent: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, Math.round((sent / total) * 100)));
}

function UploadProgress({ progress }: { progress: UploadState }) {
  const percent = uploadPercent(progress.sent, progress.total);
  return (
    <div class="mt-3 w-full max-w-sm" data-testid="upload-progress">
      <p class="truncate text-xs text-surface-300">
        <bdi>{progress.name}</bdi>
      </p>
      <p class="mt-0.5 text-xs text-surface-500">
        <span>{`File ${progress.index} of ${progress.count}`}</span>
        <span> · </span>
        <span>{`${formatFileSize(progress.sent)} / ${formatFileSize(progress.total)}`}</span>
        <span> · </span>
        <span>{`${percent}%`}</span>
      </p>
      <div class="mt-1.5 h-1 w-full overflow-hidden rounded-full bg-surface-800">
        <div
          class="h-full rounded-full bg-primary-500 transition-[width] duration-300"
          style={{ width: `${percent}%` }}
        />
      </div>
    </div>
  );
}

export function DropZone({ uploading, progress, onFiles }: DropZoneProps) {
  const [dragOver, setDragOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const openPicker = () => input.current?.click();
  const onDragOver = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(true);
  };
  const onDragLeave = (event: DragEvent) => {
    // Moving between the zone's own children is not leaving it.
    const to = event.relatedTarget as Node | null;
    if (to && (event.currentTarget as HTMLElement).contains(to)) return;
    setDragOver(false);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setDragOver(false);
    const files = Array.from(event.dataTransfer?.files ?? []);
    if (files.length > 0) onFiles(files);
  };
  const onPicked = (event: Event) => {
    const el = event.currentTarget as HTMLInputElement;
    const files = Array.from(el.files ?? []);
    // Cleared so that picking the same file again is a new choice.
    el.value = '';
    if (files.length > 0) onFiles(files);
  };

  const look = dragOver
    ? 'border-primary-500 bg-primary-500/10'
    : 'border-surface-600 hover:border-surface-500 hover:bg-surface-900/50';
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="drop-zone"
      class={`flex cursor-pointer flex-col items-center justify-center rounded-xl border-2 border-dashed px-6 py-12 text-center transition-colors ${look}`}
      onClick={openPicker}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          openPicker();
        }
      }}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <input
        ref={input}
        type="file"
        multiple
        accept="audio/*,video/*"
        class="hidden"
        data-testid="file-input"
        onClick={(event) => event.stopPropagation()}
        onChange={onPicked}
      />
      {uploading ? (
        <>
          <LoaderCircle size={32} class="animate-spin text-primary-400" />
          <p class="mt-3 text-sm text-surface-200">Uploading...</p>
          {progress && <UploadProgress progress={progress} />}
        </>
      ) : (
        <>
          <Upload size={32} class="text-surface-400" />
          <p class="mt-3 text-sm text-surface-200">Drop audio/video files here, or click to browse</p>
          <p class="mt-1 text-xs text-surface-500">Supports MP3, WAV, MP4, MKV, FLAC, OGG, and more</p>
        </>
      )}
    </div>
  );
}
