// One stored voice profile: name (or its edit field), counts and badges, rename and delete.
import { AudioWaveform, Check, Pencil, Trash2, X } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { Alert } from '../../components/alert';
import { IconButton } from '../../components/icon-button';
import { formatRelativeTime } from '../../frame/format';
import type { SpeakerProfile } from './types';

export function sampleText(n: number): string {
  return `${n} sample${n === 1 ? '' : 's'}`;
}

export function variantText(n: number | undefined): string | null {
  return n !== undefined && n > 0 ? `${n} voice variant${n === 1 ? '' : 's'}` : null;
}

export function thresholdText(value: number | null | undefined): string | null {
  return typeof value === 'number' ? `Threshold: ${value.toFixed(2)}` : null;
}

interface ProfileCardProps {
  profile: SpeakerProfile;
  editing: boolean;
  editName: string;
  /** Why the last save of the edited name was refused; shown under the field. */
  error: string | null;
  onEditName: (name: string) => void;
  onRename: () => void;
  onSave: () => void;
  onCancel: () => void;
  onDelete: () => void;
}

function EditField({
  value,
  onInput,
  onSave,
  onCancel,
}: {
  value: string;
  onInput: (v: string) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  return (
    <div class="flex items-center gap-1">
      <input
        ref={field}
        type="text"
        aria-label="Profile name"
        class="w-64 rounded-lg border border-surface-600 bg-surface-800 px-2 py-1 text-sm text-surface-100 focus:border-primary-500 focus:outline-none"
        value={value}
        onInput={(event) => onInput((event.currentTarget as HTMLInputElement).value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            onSave();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            onCancel();
          }
        }}
      />
      <button
        type="button"
        aria-label="Save name"
        class="rounded p-1 text-emerald-400 hover:bg-surface-800"
        onClick={onSave}
      >
        <Check size={16} />
      </button>
      <button
        type="button"
        aria-label="Cancel"
        class="rounded p-1 text-surface-400 hover:bg-surface-800 hover:text-surface-200"
        onClick={onCancel}
      >
        <X size={16} />
      </button>
    </div>
  );
}

export function ProfileCard(props: ProfileCardProps) {
  const { profile } = props;
  const { name, updated_at: updatedAt } = profile;
  const variants = variantText(profile.sub_centroid_count);
  const threshold = thresholdText(profile.threshold_override);
  const updated = updatedAt === '' ? '' : formatRelativeTime(updatedAt);
  return (
    <div
      class="group flex items-center gap-4 rounded-xl border border-surface-700 bg-surface-900 px-4 py-3"
      data-testid="profile-card"
    >
      <div class="flex h-10 w-10 shrink-0 items-center justify-center rounded-full bg-primary-600/20 text-primary-400">
        <AudioWaveform size={20} />
      </div>
      <div class="min-w-0 flex-1">
        {props.editing ? (
          <EditField
            value={props.editName}
            onInput={props.onEditName}
            onSave={props.onSave}
            onCancel={props.onCancel}
          />
        ) : (
          <p class="truncate text-sm font-medium text-surface-100" data-testid="profile-name">
            <bdi>{name}</bdi>
          </p>
        )}
        {props.editing && props.error !== null && <Alert class="mt-2">{props.error}</Alert>}
        <div class="mt-1 flex flex-wrap items-center gap-2 text-xs text-surface-500">
          <span>{sampleText(profile.sample_count)}</span>
          {variants !== null && <span class="rounded bg-surface-800 px-1.5 py-0.5 text-surface-400">{variants}</span>}
          {threshold !== null && <span class="rounded bg-amber-500/10 px-1.5 py-0.5 text-amber-400">{threshold}</span>}
          <span>{`· Updated ${updated}`}</span>
        </div>
      </div>
      <div class="flex shrink-0 items-center gap-1 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100">
        <IconButton
          title="Rename"
          class="rounded-lg p-2 text-surface-400 hover:bg-surface-800 hover:text-primary-400"
          onClick={props.onRename}
        >
          <Pencil size={16} />
        </IconButton>
        <IconButton
          title="Delete profile"
          class="rounded-lg p-2 text-surface-400 hover:bg-surface-800 hover:text-red-400"
          onClick={props.onDelete}
        >
          <Trash2 size={16} />
        </IconButton>
      </div>
    </div>
  );
}
