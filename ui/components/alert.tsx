// The one error box of the page: announced to screen readers, red, with the icon. A title, when
// given, states what failed and the children carry the detail (such as the server's message).
import type { ComponentChildren } from 'preact';
import { CircleAlert } from 'lucide-preact';

export interface AlertProps {
  title?: string;
  children?: ComponentChildren;
  /** Spacing around the box, such as "mt-4". */
  class?: string;
}

export function Alert({ title, children, class: spacing = '' }: AlertProps) {
  return (
    <div
      role="alert"
      class={`flex items-start gap-3 rounded-lg border border-red-500/20 bg-red-500/10 p-3 text-sm text-red-400 ${spacing}`}
    >
      <CircleAlert size={16} class="mt-0.5 shrink-0" />
      <div class="min-w-0 break-words">
        {title !== undefined && <p class="font-medium">{title}</p>}
        {children !== undefined && <div class={title !== undefined ? 'mt-1 text-red-300' : ''}>{children}</div>}
      </div>
    </div>
  );
}
