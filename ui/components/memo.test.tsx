import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memo } from './memo';

afterEach(cleanup);

describe('memo', () => {
  it('draws again only when a prop changes, and keeps the inner state', () => {
    const drawn = vi.fn();
    const Counter = memo(function Counter({ label, step }: { label: string; step: number }) {
      const [n, setN] = useState(0);
      drawn();
      return <button onClick={() => setN(n + step)}>{`${label} ${n}`}</button>;
    });
    const { rerender } = render(<Counter label="a" step={1} />);
    rerender(<Counter label="a" step={1} />);
    expect(drawn).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button'));
    expect(screen.getByRole('button').textContent).toBe('a 1');
    rerender(<Counter label="b" step={1} />);
    expect(screen.getByRole('button').textContent).toBe('b 1');
    expect(drawn).toHaveBeenCalledTimes(3);
  });

  it('once loaded, leaves how fields are heard as it is: a text field hears onChange on its change, not on each keystroke', () => {
    const changed = vi.fn();
    render(<input aria-label="field" onChange={changed} />);
    fireEvent.input(screen.getByLabelText('field'), { target: { value: 'x' } });
    expect(changed).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('field'));
    expect(changed).toHaveBeenCalledTimes(1);
  });
});
