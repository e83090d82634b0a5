// What a view shows where its list is empty: a large faded icon over a line or two of text.
import type { ComponentChildren } from 'preact';
import type { Calendar } from 'lucide-preact';

export interface EmptyStateProps {
  icon: typeof Calendar;
  children: ComponentChildren;
}

export function EmptyState({ icon: Icon, children }: EmptyStateProps) {
  return (
    <div class="flex flex-col items-center gap-3 py-16 text-center text-surface-400">
      <Icon size={48} class="opacity-40" />
      {children}
    </div>
  );
}
