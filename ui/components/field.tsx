// The page's one look for a form field: a text field, a list to choose from or a text area.
import type { InputHTMLAttributes, SelectHTMLAttributes, TextareaHTMLAttributes } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

interface Look {
  /** Takes the room left in its row instead of the whole width. */
  grow?: boolean;
  /** Fixed-width text, for paths, addresses and templates. */
  mono?: boolean;
  /** The first field of a form opened on request: what is typed next goes into it. */
  focusOnMount?: boolean;
}

/** The look is the field's own: it takes no class. */
type Attributes<T> = Omit<T, 'class' | 'className'>;

export type FieldProps =
  | (Look & { as?: 'input' } & Attributes<InputHTMLAttributes<HTMLInputElement>>)
  | (Look & { as: 'select' } & Attributes<SelectHTMLAttributes<HTMLSelectElement>>)
  | (Look & { as: 'textarea' } & Attributes<TextareaHTMLAttributes<HTMLTextAreaElement>>);

const LOOK =
  'rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm text-surface-100 focus:border-primary-500 focus:outline-none';

export function Field({ as = 'input', grow, mono, focusOnMount = false, ...attributes }: FieldProps) {
  const Tag = as as 'input';
  const look = `${grow ? 'flex-1' : 'w-full'} ${LOOK}${mono ? ' font-mono' : ''}`;
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focusOnMount) field.current?.focus();
  }, [focusOnMount]);
  return <Tag {...(attributes as InputHTMLAttributes<HTMLInputElement>)} ref={field} class={look} />;
}
