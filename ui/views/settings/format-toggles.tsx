// The four output-format toggles, each labelled ".json", ".txt" …
import { OUTPUT_FORMATS, toggleFormat } from './settings-rules';

interface FormatTogglesProps {
  selected: readonly string[];
  onChange: (formats: string[]) => void;
  label: string;
}

export function FormatToggles({ selected, onChange, label }: FormatTogglesProps) {
  return (
    <div class="flex flex-wrap gap-2" role="group" aria-label={label}>
      {OUTPUT_FORMATS.map((format) => {
        const on = selected.includes(format);
        return (
          <button
            key={format}
            type="button"
            aria-pressed={on}
            class={`rounded-lg border px-3 py-1.5 font-mono text-sm ${
              on
                ? 'border-primary-500 bg-primary-600/20 text-primary-300'
                : 'border-surface-600 text-surface-400 hover:bg-surface-800'
            }`}
            onClick={() => {
              const next = toggleFormat(selected, format);
              if (next) onChange(next);
            }}
          >
            {`.${format}`}
          </button>
        );
      })}
    </div>
  );
}
