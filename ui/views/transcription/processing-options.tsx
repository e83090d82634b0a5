// The processing options of the next uploads. Output formats are not chosen here: every upload
// sends the defaults from Settings.
import { TEMPLATE_VARIABLES, parseSpeakerCount, type PanelOptions } from './job-options';

interface ProcessingOptionsProps {
  options: PanelOptions;
  choices: readonly string[];
  /** The number field's text as typed; the count sent is derived from it. */
  speakerEntry: string;
  onChange: (patch: Partial<PanelOptions>) => void;
  onSpeakerEntry: (entry: string) => void;
}

const label = 'mb-1 block text-xs text-surface-400';
const field =
  'w-full rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100 placeholder:text-surface-500 focus:border-primary-500 focus:outline-none';

export function ProcessingOptions({
  options,
  choices,
  speakerEntry,
  onChange,
  onSpeakerEntry,
}: ProcessingOptionsProps) {
  const selected = choices.includes(options.model) ? options.model : '';
  return (
    <div
      class="grid grid-cols-2 gap-4 rounded-xl border border-surface-700 bg-surface-900 p-4"
      data-testid="options-panel"
    >
      <label>
        <span class={label}>Model</span>
        <select
          class={field}
          value={selected}
          onChange={(event) => onChange({ model: (event.currentTarget as HTMLSelectElement).value })}
        >
          {/* Only a server that lists models but has none downloaded leaves nothing to select. */}
          {selected === '' && <option value="" disabled hidden />}
          {choices.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
      <label>
        <span class={label}>Language</span>
        <input
          type="text"
          class={field}
          placeholder="Auto-detect"
          value={options.language}
          onInput={(event) => onChange({ language: (event.currentTarget as HTMLInputElement).value })}
        />
      </label>
      <label class="flex items-center gap-2 self-end pb-2">
        <input
          type="checkbox"
          class="h-4 w-4 accent-primary-500"
          checked={options.diarize}
          onChange={(event) => onChange({ diarize: (event.currentTarget as HTMLInputElement).checked })}
        />
        <span class="text-sm text-surface-300">Speaker Diarization</span>
      </label>
      <label>
        <span class={label}>Number of Speakers</span>
        <input
          type="number"
          min={1}
          max={20}
          class={field}
          placeholder="Auto-detect"
          value={speakerEntry}
          onInput={(event) => {
            const entry = (event.currentTarget as HTMLInputElement).value;
            onSpeakerEntry(entry);
            onChange({ speakerCount: parseSpeakerCount(entry) });
          }}
        />
      </label>
      <label class="col-span-2">
        <span class={label}>Output Filename Template</span>
        <input
          type="text"
          class={`${field} font-mono`}
          placeholder="{original}"
          value={options.nameTemplate}
          onInput={(event) => onChange({ nameTemplate: (event.currentTarget as HTMLInputElement).value })}
        />
        <span class="mt-1 block text-xs text-surface-500">{`Variables: ${TEMPLATE_VARIABLES.join(', ')}`}</span>
      </label>
    </div>
  );
}
