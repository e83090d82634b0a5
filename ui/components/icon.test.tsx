import { cleanup, render } from '@testing-library/preact';
import { CircleQuestionMark, X } from 'lucide-preact';
import { afterEach, expect, it } from 'vitest';

afterEach(cleanup);

// The icons come from lucide's modules; the build draws them with the page's own factory.
it('draws a lucide icon at its size with its classes, hidden unless it is named', () => {
  const { container } = render(
    <>
      <X size={16} class="text-red-400" />
      <CircleQuestionMark aria-label="Question" color="#ef4444" />
    </>,
  );
  const [x, question] = [...container.querySelectorAll('svg')];
  expect(x.getAttribute('class')).toBe('lucide lucide-x text-red-400');
  expect([x.getAttribute('width'), x.getAttribute('height'), x.getAttribute('viewBox')]).toEqual([
    '16',
    '16',
    '0 0 24 24',
  ]);
  expect(x.getAttribute('aria-hidden')).toBe('true');
  expect([...x.children].map((path) => path.getAttribute('d'))).toEqual(['M18 6 6 18', 'm6 6 12 12']);
  expect(question.getAttribute('class')).toBe(
    'lucide lucide-circle-question-mark lucide-help-circle lucide-circle-help',
  );
  expect(question.getAttribute('width')).toBe('24');
  expect(question.hasAttribute('aria-hidden')).toBe(false);
  expect(question.getAttribute('aria-label')).toBe('Question');
  expect(x.getAttribute('stroke')).toBe('currentColor');
  expect(question.getAttribute('stroke')).toBe('#ef4444');
});
