import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Field } from './field';

afterEach(cleanup);

describe('Field', () => {
  it.each([
    ['a text field', <Field aria-label="f" />, 'INPUT', 'w-full'],
    ['a list', <Field as="select" aria-label="f" />, 'SELECT', 'w-full'],
    ['a text area', <Field as="textarea" aria-label="f" grow mono />, 'TEXTAREA', 'flex-1'],
  ])('draws %s in the one look', (_what, field, tag, width) => {
    render(field);
    const drawn = screen.getByLabelText('f');
    expect(drawn.tagName).toBe(tag);
    expect(drawn.classList.contains(width)).toBe(true);
    expect(drawn.classList.contains('font-mono')).toBe(tag === 'TEXTAREA');
    expect(drawn.classList.contains('focus:border-primary-500')).toBe(true);
  });

  it('passes the value and the events through', () => {
    const typed = vi.fn();
    const chosen = vi.fn();
    render(
      <>
        <Field placeholder="Name" value="Ada" onInput={(e) => typed(e.currentTarget.value)} />
        <Field as="select" aria-label="Kind" value="b" onChange={(e) => chosen(e.currentTarget.value)}>
          <option value="a">A</option>
          <option value="b">B</option>
        </Field>
      </>,
    );
    const name = screen.getByPlaceholderText('Name') as HTMLInputElement;
    expect(name.value).toBe('Ada');
    fireEvent.input(name, { target: { value: 'Ben' } });
    const kind = screen.getByLabelText('Kind') as HTMLSelectElement;
    expect(kind.value).toBe('b');
    fireEvent.change(kind, { target: { value: 'a' } });
    expect([typed.mock.calls, chosen.mock.calls]).toEqual([[['Ben']], [['a']]]);
  });

  it('takes the focus when it appears, if asked to', () => {
    render(
      <>
        <Field placeholder="First" focusOnMount />
        <Field placeholder="Second" />
      </>,
    );
    expect(document.activeElement).toBe(screen.getByPlaceholderText('First'));
  });
});
