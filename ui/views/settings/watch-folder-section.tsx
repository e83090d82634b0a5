// The server's watch-folder configuration: a working copy edited here and saved as a whole.
import { FolderInput, FolderOutput, LoaderCircle, Save } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { Field } from '../../components/field';
import { useAppStore } from '../../store/app-store';
import { FormatToggles } from './format-toggles';
import { modelChoices, modelLabel, parseOverlap, parsePollInterval } from './settings-rules';
import type { WatchConfig } from './api';
import type { WatchState } from './use-watch-config';

const LABEL = 'flex flex-col gap-1 text-sm text-surface-400';

function Check({
  checked,
  onChange,
  children,
}: {
  checked: boolean;
  onChange: (v: boolean) => void;
  children: ComponentChildren;
}) {
  return (
    <label class="flex items-center gap-2 text-sm text-surface-300">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      {children}
    </label>
  );
}

const text = (config: WatchConfig, key: string) => (typeof config[key] === 'string' ? (config[key] as string) : '');
const number = (config: WatchConfig, key: string) => (typeof config[key] === 'number' ? String(config[key]) : '');
const strings = (config: WatchConfig, key: string) =>
  Array.isArray(config[key]) ? (config[key] as unknown[]).filter((v): v is string => typeof v === 'string') : [];

export function WatchFolderSection({ watch }: { watch: WatchState }) {
  const { working, saved, saving, message, changed, edit, save } = watch;
  const models = useAppStore((s) => s.models);
  if (working === null) return null;
  const set = (key: string, value: unknown) => edit(key, value);
  const model = text(working, 'default_model');

  return (
    <div class="flex flex-col gap-4">
      <div class="flex items-center gap-2">
        <Check checked={working.enabled === true} onChange={(v) => set('enabled', v)}>
          <FolderInput size={16} class="text-surface-400" />
          Enable Watch Folder
        </Check>
        {saved?.enabled === true && !changed && (
          <span class="rounded-full bg-emerald-500/20 px-2 py-0.5 text-xs text-emerald-300">Active</span>
        )}
      </div>
      <div class="grid grid-cols-2 gap-4">
        <label class={LABEL}>
          Input Folder (Watch)
          <span class="flex items-center gap-2">
            <FolderInput size={16} class="shrink-0" />
            <Field
              mono
              placeholder="C:\Watch\Input"
              value={text(working, 'infolder')}
              onInput={(e) => set('infolder', e.currentTarget.value)}
            />
          </span>
          <span class="text-xs text-surface-500">Server path to monitor for new audio/video files</span>
        </label>
        <label class={LABEL}>
          Output Folder
          <span class="flex items-center gap-2">
            <FolderOutput size={16} class="shrink-0" />
            <Field
              mono
              placeholder="C:\Watch\Output"
              value={text(working, 'outfolder')}
              onInput={(e) => set('outfolder', e.currentTarget.value)}
            />
          </span>
          <span class="text-xs text-surface-500">Server path where transcription results are copied</span>
        </label>
      </div>
      <div class="grid grid-cols-3 items-end gap-4">
        <label class={LABEL}>
          Poll Interval (seconds)
          <Field
            type="number"
            min={1}
            max={300}
            value={number(working, 'poll_interval')}
            onInput={(e) => set('poll_interval', parsePollInterval(e.currentTarget.value))}
          />
        </label>
        <label class={LABEL}>
          Default Model
          <Field as="select" value={model} onChange={(e) => set('default_model', e.currentTarget.value)}>
            {modelChoices(models, model).map((m) => (
              <option key={m.name} value={m.name}>
                {modelLabel(m)}
              </option>
            ))}
          </Field>
        </label>
        <div class="flex gap-4 pb-2">
          <Check checked={working.default_diarize === true} onChange={(v) => set('default_diarize', v)}>
            Diarize
          </Check>
          <Check checked={working.auto_delete_source === true} onChange={(v) => set('auto_delete_source', v)}>
            Auto-delete source
          </Check>
        </div>
      </div>
      <label class={LABEL}>
        Output Filename Template
        <Field
          mono
          placeholder="{original}"
          value={text(working, 'output_name_template')}
          onInput={(e) => set('output_name_template', e.currentTarget.value)}
        />
      </label>
      <div class={LABEL}>
        Output Formats
        <FormatToggles
          label="Watch folder output formats"
          selected={strings(working, 'default_output_formats')}
          onChange={(f) => set('default_output_formats', f)}
        />
      </div>
      <div class="flex items-center gap-3 border-t border-surface-700 pt-4">
        <Check checked={working.editorial_mode === true} onChange={(v) => set('editorial_mode', v)}>
          Editorial Mode
        </Check>
        <span class="text-xs text-surface-500">
          Subfolders become documents, files within are segments for editorial review
        </span>
      </div>
      {working.editorial_mode === true && (
        <div class="ml-6 grid grid-cols-2 gap-4">
          <label class={LABEL}>
            Overlap Between Segments (seconds)
            <Field
              type="number"
              min={0}
              max={30}
              step={0.5}
              value={number(working, 'editorial_overlap_seconds')}
              onInput={(e) => set('editorial_overlap_seconds', parseOverlap(e.currentTarget.value))}
            />
          </label>
          <label class={LABEL}>
            Video Storage Directory
            <Field
              mono
              placeholder="./data/videos"
              value={text(working, 'video_dir')}
              onInput={(e) => set('video_dir', e.currentTarget.value)}
            />
          </label>
          <div class="col-span-2">
            <Check checked={working.preserve_video === true} onChange={(v) => set('preserve_video', v)}>
              Preserve video files for editor playback
            </Check>
          </div>
        </div>
      )}
      <div class="flex items-center gap-3">
        <button
          type="button"
          disabled={!changed || saving}
          class="flex items-center gap-2 rounded-lg bg-primary-600 px-4 py-2 text-sm font-medium text-white hover:bg-primary-700 disabled:opacity-50"
          onClick={() => void save()}
        >
          {saving ? <LoaderCircle size={16} class="animate-spin" /> : <Save size={16} />}
          Save Watch Folder Settings
        </button>
        {message && (
          <span role="status" class={`text-sm ${message.kind === 'ok' ? 'text-emerald-400' : 'text-red-400'}`}>
            {message.text}
          </span>
        )}
      </div>
    </div>
  );
}
