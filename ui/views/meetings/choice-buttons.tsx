// A row of mutually exclusive buttons (attendance marks, votes): the chosen one is filled.
import { UNCHOSEN_BUTTON } from './status';

interface Choice {
  readonly value: string;
  readonly label: string;
  readonly chosen: string;
}

interface ChoiceButtonsProps {
  choices: readonly Choice[];
  current: string | undefined;
  /** Names the group for assistive technology, e.g. the attendee's name. */
  label: string;
  onChoose: (value: string) => void;
}

export function ChoiceButtons({ choices, current, label, onChoose }: ChoiceButtonsProps) {
  return (
    <div class="flex shrink-0 gap-1" role="group" aria-label={label}>
      {choices.map((choice) => (
        <button
          key={choice.value}
          type="button"
          aria-pressed={current === choice.value}
          class={`rounded px-2 py-1 text-xs font-medium ${current === choice.value ? choice.chosen : UNCHOSEN_BUTTON}`}
          onClick={() => {
            if (current !== choice.value) onChoose(choice.value);
          }}
        >
          {choice.label}
        </button>
      ))}
    </div>
  );
}
