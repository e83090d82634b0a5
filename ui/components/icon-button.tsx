// A button that shows only an icon: its tooltip is also the name it is found and read out by.
import type { ComponentChildren } from 'preact';

export interface IconButtonProps {
  title: string;
  onClick: () => void;
  children: ComponentChildren;
  class?: string;
  disabled?: boolean;
}

const PLAIN = 'rounded-lg p-2 text-surface-400 hover:bg-surface-800 hover:text-surface-200 disabled:opacity-40';

export function IconButton({ title, class: className = PLAIN, onClick, disabled, children }: IconButtonProps) {
  return (
    <button type="button" title={title} aria-label={title} class={className} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
