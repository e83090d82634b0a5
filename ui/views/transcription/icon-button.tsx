// A button that shows only an icon: its tooltip is also the name it is found and read out by.
import type { ComponentChildren } from 'preact';

interface IconButtonProps {
  title: string;
  class: string;
  onClick: () => void;
  children: ComponentChildren;
}

export function IconButton({ title, class: className, onClick, children }: IconButtonProps) {
  return (
    <button type="button" title={title} aria-label={title} class={className} onClick={onClick}>
      {children}
    </button>
  );
}
