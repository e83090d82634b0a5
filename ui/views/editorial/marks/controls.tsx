// The small controls both mark panels share: the choice of kind, the label field, and a row's
// action button that shows while the pointer is over the row.
import type { ComponentChildren } from 'preact';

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
}: {
  value: string;
  onInput: (text: string) => void;
  onEnter: () => void;
}) {
  return (
    <input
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
