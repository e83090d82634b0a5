// A search text field with the magnifier inside its left edge; Enter searches.
import { Search } from 'lucide-preact';

export interface SearchFieldProps {
  label: string;
  placeholder: string;
  value: string;
  onInput: (value: string) => void;
  onEnter: () => void;
}

export function SearchField({ label, placeholder, value, onInput, onEnter }: SearchFieldProps) {
  return (
    <div class="relative flex-1">
      <Search size={16} class="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-surface-500" />
      <input
        type="text"
        aria-label={label}
        class="w-full rounded-lg border border-surface-600 bg-surface-800 py-2 pl-9 pr-3 text-sm text-surface-100 focus:border-primary-500 focus:outline-none"
        placeholder={placeholder}
        value={value}
        onInput={(e) => onInput(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') onEnter();
        }}
      />
    </div>
  );
}
