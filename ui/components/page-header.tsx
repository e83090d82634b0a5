// The head of a view: its title (the page's one h1), an optional line below it and actions on the right.
import type { ComponentChildren } from 'preact';

export interface PageHeaderProps {
  title: string;
  description?: ComponentChildren;
  /** Buttons and other controls, right-aligned beside the title. */
  actions?: ComponentChildren;
}

export function PageHeader({ title, description, actions }: PageHeaderProps) {
  return (
    <header class="mb-6 flex items-start justify-between gap-4">
      <div class="min-w-0">
        <h1 class="text-xl font-semibold text-surface-100">{title}</h1>
        {description !== undefined && <p class="mt-1 text-sm text-surface-400">{description}</p>}
      </div>
      {actions !== undefined && <div class="flex shrink-0 items-center gap-2">{actions}</div>}
    </header>
  );
}
