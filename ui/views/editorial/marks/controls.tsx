// The small controls both mark panels share: the choice of kind, the label field, a row's action
// button that shows while the pointer is over the row, and the line that says why a mark was not made.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

/** Both kinds of mark carry their maker's name, so neither is made without one. */
export const NO_EDITOR_NAME = 'Enter your name under Editorial first: marks are saved with it.';

/** The refusal of a mark, in red under its entry row; nothing while there is none. */
export function MarkError({ text }: { text: string }) {
  if (text === '') return null;
  return (
    <p role="alert" class="text-xs text-red-400">
      {text}
    </p>
  );
}

export function KindChoice({
  label,
  value,
  kinds,
  onChange,
  class: className = '',
}: {
  label: string;
  value: string;
  kinds: readonly string[];
  onChange: (kind: string) => void;
  class?: string;
}) {
  return (
    <select
      aria-label={label}
      class={`rounded-md border border-surface-700 bg-surface-800 px-1 py-1 text-xs text-surface-200 ${className}`}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    >
      {kinds.map((kind) => (
        <option key={kind} value={kind}>
          {kind}
        </option>
      ))}
    </select>
  );
}

/** The label of a new mark; Enter adds it. */
export function LabelField({
  value,
  onInput,
  onEnter,
  focusOnMount = false,
}: {
  value: string;
  onInput: (text: string) => void;
  onEnter: () => void;
  /** For an entry row opened on request: typing goes into it at once. */
  focusOnMount?: boolean;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusOnMount) field.current?.focus();
  }, [focusOnMount]);
  return (
    <input
      ref={field}
      type="text"
      placeholder="Label..."
      class="min-w-0 flex-1 rounded-md border border-surface-700 bg-surface-800 px-2 py-1 text-xs text-surface-100 placeholder:text-surface-500"
      value={value}
      onInput={(e) => onInput(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onEnter();
      }}
    />
  );
}

/** Shown while the pointer is over its row (a "group"), or while it has the focus. */
export function RowAction({
  label,
  hover,
  onClick,
  children,
}: {
  label: string;
  /** Classes for the pointer over the button itself. */
  hover: string;
  onClick: () => void;
  children: ComponentChildren;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      class={`rounded p-1 text-surface-500 opacity-0 focus:opacity-100 group-hover:opacity-100 ${hover}`}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
