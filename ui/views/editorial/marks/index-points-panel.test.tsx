import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../../client/api-client';
import { settle } from '../../../test-support/render';
import { deferred, indexPoint as point, panelTestSetup, refuse } from './test-support';
import { NO_EDITOR_NAME } from './controls';
import { IndexPointsPanel } from './index-points-panel';
import { INDEX_POINT_CATEGORIES, type IndexPoint } from './types';

const LIST = 'GET /api/index-points?document_id=d1';
const CREATE = 'POST /api/index-points';
// All an empty panel says: no message of any kind.
const EMPTY_PANEL = `Index Points0 points${INDEX_POINT_CATEGORIES.join('')}`;
const setup = panelTestSetup(() => ({ [LIST]: [], [CREATE]: {} }));

function show(props: { documentId?: string; currentTime?: number } = {}) {
  const view = render(
    <IndexPointsPanel documentId="d1" editorName="Ana" currentTime={0} onSeek={setup.onSeek} {...props} />,
  );
  const rerender = (next: { documentId?: string; currentTime?: number }) =>
    view.rerender(
      <IndexPointsPanel documentId="d1" editorName="Ana" currentTime={0} onSeek={setup.onSeek} {...props} {...next} />,
    );
  return { ...view, rerender };
}

const rows = () => screen.queryAllByTestId('index-point');
const rowTexts = () => rows().map((r) => Array.from(r.querySelectorAll('span')).map((s) => s.textContent));
const count = () => screen.getByText(/ points$/).textContent;
const field = () => screen.getByPlaceholderText('Label...') as HTMLInputElement;
const addButton = () => screen.getByLabelText('Add index point') as HTMLButtonElement;
const type = (text: string) => fireEvent.input(field(), { target: { value: text } });
const posts = () => setup.server.changes().filter((r) => r.method === 'POST');

describe('the list', () => {
  it('shows the loader until the points arrive, then each with its time, category and label', async () => {
    const answer = deferred<IndexPoint[]>();
    setup.server.routes[LIST] = () => answer.promise;
    show();
    await settle();
    expect(screen.getByText('Loading...')).toBeTruthy();
    answer.resolve([
      point('p1', { video_timestamp: 83.6, category: 'bill', label: 'HB 12' }),
      point('p2', { video_timestamp: 3725 }),
    ]);
    await settle();
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(rowTexts()).toEqual([
      ['1:23', 'bill', 'HB 12'],
      ['1:02:05', 'topic', 'Point p2'],
    ]);
    expect(count()).toBe('2 points');
  });

  it.each([
    [[], '0 points'],
    [[point('p1')], '1 points'],
  ])('counts %j as "%s"', async (points, text) => {
    setup.server.routes[LIST] = points;
    show();
    await settle();
    expect(count()).toBe(text);
  });

  it('pressing a row seeks to its time; its delete button does not', async () => {
    setup.server.routes[LIST] = [point('p1', { video_timestamp: 83.6 })];
    setup.server.routes['DELETE /api/index-points/p1'] = {};
    show();
    await settle();
    fireEvent.click(within(rows()[0]).getByText('1:23'));
    expect(setup.onSeek.mock.calls).toEqual([[83.6]]);
    fireEvent.click(screen.getByLabelText('Delete index point'));
    await settle();
    expect(setup.onSeek).toHaveBeenCalledTimes(1);
  });

  it('ignores a failed load and shows no message', async () => {
    setup.server.routes[LIST] = refuse;
    show();
    await settle();
    expect(rows()).toHaveLength(0);
    expect(screen.queryByText('Loading...')).toBeNull();
    expect(screen.getByTestId('index-points-panel').textContent).toBe(EMPTY_PANEL);
  });

  it('loads again for another document, and a late answer for the old one does not replace it', async () => {
    const late = deferred<IndexPoint[]>();
    setup.server.routes[LIST] = () => late.promise;
    setup.server.routes['GET /api/index-points?document_id=d2'] = [point('q1', { document_id: 'd2', label: 'Second' })];
    const view = show();
    await settle();
    view.rerender({ documentId: 'd2' });
    await settle();
    late.resolve([point('p1', { label: 'First' })]);
    await settle();
    expect(rowTexts().map((r) => r[2])).toEqual(['Second']);
  });
});

describe('adding', () => {
  it.each([
    ['spaces only', '   ', false],
    ['nothing', '', false],
    ['a label with spaces around it', '  Budget  ', true],
  ])('%s: button enabled %s', async (_, label, enabled) => {
    show();
    await settle();
    type(label);
    expect(addButton().disabled).toBe(!enabled);
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(posts().map((r) => (r.body as IndexPoint).label)).toEqual(enabled ? [label] : []);
  });

  it('stamps the point with the player time, the category and the editor, then clears the label and reloads', async () => {
    const view = show({ currentTime: 12 });
    await settle();
    fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'motion' } });
    view.rerender({ currentTime: 83.6 });
    type('Motion to adjourn');
    setup.server.routes[LIST] = [
      point('p1', { video_timestamp: 83.6, category: 'motion', label: 'Motion to adjourn' }),
    ];
    fireEvent.click(addButton());
    await settle();
    expect(posts()).toEqual([
      {
        method: 'POST',
        path: '/api/index-points',
        body: {
          document_id: 'd1',
          category: 'motion',
          label: 'Motion to adjourn',
          video_timestamp: 83.6,
          created_by: 'Ana',
        },
      },
    ]);
    expect(field().value).toBe('');
    expect((screen.getByLabelText('Category') as HTMLSelectElement).value).toBe('motion');
    expect(rowTexts()).toEqual([['1:23', 'motion', 'Motion to adjourn']]);
  });

  it('offers the categories in order, "topic" first', async () => {
    show();
    await settle();
    const options = Array.from((screen.getByLabelText('Category') as HTMLSelectElement).options).map((o) => o.value);
    expect(options).toEqual(['topic', 'speaker', 'bill', 'motion', 'vote', 'annotation', 'agenda', 'custom']);
  });

  it('shows the loader on a disabled button while creating, sends once, and keeps the label when it fails', async () => {
    const answer = deferred<unknown>();
    setup.server.routes[CREATE] = () => answer.promise;
    show();
    await settle();
    type('Budget');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(addButton().disabled).toBe(true);
    expect(addButton().querySelector('.animate-spin')).not.toBeNull();
    fireEvent.keyDown(field(), { key: 'Enter' });
    answer.reject(new ApiError('label is too long', 400));
    await settle();
    expect(posts()).toHaveLength(1);
    expect(field().value).toBe('Budget');
    expect(addButton().disabled).toBe(false);
    expect(screen.getByRole('alert').textContent).toBe('label is too long');
  });

  it('keeps what was typed while the point was on its way, and clears only what was sent', async () => {
    const answer = deferred<unknown>();
    setup.server.routes[CREATE] = () => answer.promise;
    show();
    await settle();
    type('Budget');
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    type('Budget debate');
    answer.resolve({});
    await settle();
    expect(posts().map((r) => (r.body as IndexPoint).label)).toEqual(['Budget']);
    expect(field().value).toBe(' debate');
  });

  it('without an editor name sends nothing and says what is missing', async () => {
    render(<IndexPointsPanel documentId="d1" editorName="  " currentTime={0} onSeek={setup.onSeek} />);
    await settle();
    type('Budget');
    fireEvent.click(addButton());
    await settle();
    expect(posts()).toEqual([]);
    expect(screen.getByRole('alert').textContent).toBe(NO_EDITOR_NAME);
    expect(field().value).toBe('Budget');
  });
});

describe('deleting', () => {
  it('removes the point from the list without reloading; a failure leaves the list', async () => {
    setup.server.routes[LIST] = [
      point('p1', { label: 'Keep' }),
      point('p2', { label: 'Drop' }),
      point('p3', { label: 'Stuck' }),
    ];
    setup.server.routes['DELETE /api/index-points/p2'] = {};
    setup.server.routes['DELETE /api/index-points/p3'] = refuse;
    show();
    await settle();
    fireEvent.click(within(rows()[1]).getByLabelText('Delete index point'));
    await settle();
    fireEvent.click(within(rows()[1]).getByLabelText('Delete index point'));
    await settle();
    expect(rowTexts().map((r) => r[2])).toEqual(['Keep', 'Stuck']);
    expect(setup.server.sent.filter((r) => r.method === 'GET')).toHaveLength(1);
  });
});
