// The transcript's speaker chips and the panel that saves one speaker's voice under a name.
import { UserPlus } from 'lucide-preact';
import type { Ref } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Alert } from '../../components/alert';
import { IconButton } from '../../components/icon-button';
import { useReturnFocus } from '../../components/use-return-focus';
import type { SpeakerPalette } from './transcript-body';

interface SpeakerChipsProps {
  speakers: readonly string[];
  names: Readonly<Record<string, string>>;
  palette: SpeakerPalette;
  onToggle: (label: string) => void;
}

export function SpeakerChips({ speakers, names, palette, onToggle }: SpeakerChipsProps) {
  return (
    <div class="mb-4 flex flex-wrap items-center gap-2" data-testid="speaker-chips">
      {speakers.map((label, i) => {
        const colour = palette.of(label);
        const named = Object.prototype.hasOwnProperty.call(names, label);
        return (
          <span key={`${i}:${label}`} class="flex items-center gap-1">
            <span
              class="rounded-full border px-2.5 py-0.5 text-xs font-medium"
              data-testid="speaker-chip"
              style={{ background: colour.background, color: colour.text, borderColor: colour.border }}
            >
              <bdi>{named ? names[label] : label}</bdi>
              {named && <span class="ml-1 text-tiny opacity-75">{label}</span>}
            </span>
            <IconButton
              title="Save voice profile"
              class="rounded p-1 text-surface-500 hover:bg-surface-800 hover:text-primary-400"
              onClick={() => onToggle(label)}
            >
              <UserPlus size={14} />
            </IconButton>
          </span>
        );
      })}
    </div>
  );
}

interface VoicePanelProps {
  label: string;
  typed: string;
  suggestions: readonly string[];
  suggestionsOpen: boolean;
  error: string | null;
  busy: boolean;
  boxRef: Ref<HTMLDivElement>;
  onType: (name: string) => void;
  onFocus: () => void;
  onChoose: (name: string) => void;
  onCloseSuggestions: () => void;
  onSave: () => void;
  onCancel: () => void;
}

const LIST_ID = 'voice-name-suggestions';
const optionId = (i: number) => `${LIST_ID}-${i}`;

export function VoicePanel(props: VoicePanelProps) {
  const field = useRef<HTMLInputElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => field.current?.focus(), []);
  useReturnFocus(panel);
  const empty = props.typed.trim() === '';
  const listed = props.suggestionsOpen && props.suggestions.length > 0;
  // The suggestion the arrow keys point at (none at first); Enter takes it instead of saving.
  const [active, setActive] = useState(-1);
  const pointed = listed && active < props.suggestions.length ? active : -1;
  const onKeyDown = (event: KeyboardEvent) => {
    const count = props.suggestions.length;
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && count > 0) {
      event.preventDefault();
      if (!props.suggestionsOpen) props.onFocus();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive(pointed === -1 ? (step === 1 ? 0 : count - 1) : (pointed + step + count) % count);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (pointed !== -1) props.onChoose(props.suggestions[pointed]);
      else props.onSave();
      setActive(-1);
    } else if (event.key === 'Escape') {
      // The list first, then the panel.
      if (listed) props.onCloseSuggestions();
      else props.onCancel();
      setActive(-1);
    }
  };
  return (
    <div ref={panel} class="mb-4 rounded-xl border border-surface-700 bg-surface-900 p-3" data-testid="voice-panel">
      <div class="flex flex-wrap items-center gap-2">
        <UserPlus size={16} class="text-primary-400" />
        <span class="text-sm text-surface-300">
          {'Save '}
          <strong class="text-surface-100">{props.label}</strong>
          {"'s voice as:"}
        </span>
        <div class="relative" ref={props.boxRef}>
          <input
            ref={field}
            type="text"
            role="combobox"
            aria-label={`Name for ${props.label}`}
            aria-autocomplete="list"
            aria-expanded={listed}
            aria-controls={listed ? LIST_ID : undefined}
            aria-activedescendant={pointed === -1 ? undefined : optionId(pointed)}
            placeholder="Name (e.g. Alice)"
            class="w-56 rounded-lg border border-surface-600 bg-surface-800 px-3 py-1.5 text-sm text-surface-100 placeholder:text-surface-500 focus:border-primary-500 focus:outline-none"
            value={props.typed}
            onInput={(event) => {
              setActive(-1);
              props.onType((event.currentTarget as HTMLInputElement).value);
            }}
            onFocus={props.onFocus}
            onKeyDown={onKeyDown}
          />
          {listed && (
            <ul
              id={LIST_ID}
              class="absolute left-0 right-0 top-full z-10 mt-1 overflow-hidden rounded-lg border border-surface-700 bg-surface-800 shadow-lg"
              role="listbox"
              aria-label="Stored names"
            >
              {props.suggestions.map((name, i) => (
                <li
                  key={`${i}:${name}`}
                  id={optionId(i)}
                  role="option"
                  aria-selected={i === pointed}
                  class={`cursor-pointer truncate px-3 py-1.5 text-sm text-surface-200 hover:bg-surface-700 ${
                    i === pointed ? 'bg-surface-700' : ''
                  }`}
                  onClick={() => props.onChoose(name)}
                >
                  {name}
                </li>
              ))}
            </ul>
          )}
        </div>
        <button
          type="button"
          class="rounded-lg bg-primary-600 px-3 py-1.5 text-sm text-white hover:bg-primary-700 disabled:bg-surface-700 disabled:text-surface-500"
          disabled={empty || props.busy}
          onClick={props.onSave}
        >
          Save
        </button>
        <button
          type="button"
          class="rounded-lg px-3 py-1.5 text-sm text-surface-400 hover:bg-surface-800 hover:text-surface-200"
          onClick={props.onCancel}
        >
          Cancel
        </button>
      </div>
      {props.error !== null && <Alert class="mt-2">{props.error}</Alert>}
    </div>
  );
}
