// The defaults of new transcription jobs; every change is stored at once.
import { Field } from '../../components/field';
import { appStore, useAppStore } from '../../store/app-store';
import { FormatToggles } from './format-toggles';
import { modelChoices, modelLabel, TEMPLATE_VARIABLES } from './settings-rules';

const LABEL = 'flex flex-col gap-1 text-sm text-surface-400';

export function DefaultsSection() {
  const model = useAppStore((s) => s.defaultModel);
  const models = useAppStore((s) => s.models);
  const language = useAppStore((s) => s.defaultLanguage);
  const diarize = useAppStore((s) => s.defaultDiarize);
  const formats = useAppStore((s) => s.defaultOutputFormats);
  const template = useAppStore((s) => s.defaultOutputTemplate);
  const update = appStore.getState().updateSettings;

  return (
    <div class="flex flex-col gap-4">
      <div class="grid grid-cols-2 gap-4">
        <label class={LABEL}>
          Default Model
          <Field as="select" value={model} onChange={(e) => update({ defaultModel: e.currentTarget.value })}>
            {modelChoices(models, model).map((m) => (
              <option key={m.name} value={m.name}>
                {modelLabel(m)}
              </option>
            ))}
          </Field>
        </label>
        <label class={LABEL}>
          Default Language
          <Field
            placeholder="Auto-detect"
            value={language}
            onInput={(e) => update({ defaultLanguage: e.currentTarget.value })}
          />
        </label>
      </div>
      <label class="flex items-center gap-2 text-sm text-surface-300">
        <input
          type="checkbox"
          checked={diarize}
          onChange={(e) => update({ defaultDiarize: e.currentTarget.checked })}
        />
        Enable speaker diarization by default
      </label>
      <div class={LABEL}>
        Output Formats
        <FormatToggles
          label="Default output formats"
          selected={formats}
          onChange={(f) => update({ defaultOutputFormats: f })}
        />
      </div>
      <label class={LABEL}>
        Default Output Filename Template
        <Field
          mono
          placeholder="{original}"
          value={template}
          onInput={(e) => update({ defaultOutputTemplate: e.currentTarget.value })}
        />
        <span class="text-xs text-surface-500">{`Variables: ${TEMPLATE_VARIABLES.join(', ')}`}</span>
      </label>
    </div>
  );
}
