import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, expect, it } from 'vitest';
import { Alert } from './alert';

afterEach(cleanup);

it('announces what failed with the detail below it, or the message alone', () => {
  render(<Alert title="Failed to load result">HTTP 500</Alert>);
  const alert = screen.getByRole('alert');
  expect(alert.querySelector('p')?.textContent).toBe('Failed to load result');
  expect(alert.textContent).toBe('Failed to load resultHTTP 500');
  cleanup();
  render(<Alert>Upload failed</Alert>);
  expect(screen.getByRole('alert').textContent).toBe('Upload failed');
  expect(screen.getByRole('alert').querySelector('p')).toBeNull();
});
