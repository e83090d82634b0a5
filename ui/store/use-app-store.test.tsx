import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, expect, it } from 'vitest';
import { appStore, useAppStore } from './app-store';

afterEach(() => {
  cleanup();
  appStore.getState().setSearchQuery('');
});

let draws = 0;
function Query() {
  draws++;
  const query = useAppStore((s) => s.searchQuery);
  return <p data-testid="query">{query}</p>;
}

it('redraws when the selected value changes, and only then', () => {
  draws = 0;
  render(<Query />);
  expect(screen.getByTestId('query').textContent).toBe('');
  act(() => appStore.getState().setSearchQuery('budget'));
  expect(screen.getByTestId('query').textContent).toBe('budget');
  const drawn = draws;
  act(() => appStore.getState().setEditorName('Ann'));
  expect(draws).toBe(drawn);
  appStore.getState().setEditorName('');
});

it('catches a change made between the draw and the subscription', () => {
  // The sibling changes the store while drawing, after the first component has drawn but
  // before its effects subscribe.
  function Meddler() {
    if (appStore.getState().searchQuery === '') appStore.getState().setSearchQuery('late');
    return null;
  }
  render(
    <>
      <Query />
      <Meddler />
    </>,
  );
  expect(screen.getByTestId('query').textContent).toBe('late');
});
