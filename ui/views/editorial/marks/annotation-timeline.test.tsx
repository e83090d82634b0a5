import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../../../client/api-client';
import { settle } from '../../../test-support/render';
import { AnnotationTimeline } from './annotation-timeline';
import { NO_EDITOR_NAME } from './controls';
import { IndexPointsPanel } from './index-points-panel';
import { annotation, deferred, panelTestSetup, refuse } from './test-support';
import type { Annotation } from './types';

const LIST = 'GET /api/annotations?document_id=d1';
const CREATE = 'POST /api/annotations';
const setup = panelTestSetup(() => ({ [LIST]: [], [CREATE]: {} }));

async function showing(annotations: Annotation[], props: { duration?: number; currentTime?: number } = {}) {
  setup.server.routes[LIST] = annotations;
  const view = render(
    <AnnotationTimeline
      documentId="d1"
      editorName="Ana"
      currentTime={props.currentTime ?? 0}
      duration={props.duration ?? 60}
      onSeek={setup.onSeek}
    />,
  );
  await settle();
  return view;
}

const markers = () => screen.queryAllByTestId('annotation-marker');
const rows = () => screen.queryAllByTestId('annotation-row');
const count = () => screen.getByText(/ annotations$/).textContent;
const field = () => screen.getByPlaceholderText('Label...') as HTMLInputElement;
const openAddRow = () => fireEvent.click(screen.getByText('+ Add'));
const posts = () => setup.server.changes().filter((r) => r.path === '/api/annotations');

describe('the strip', () => {
  it.each([
    [30, '50%'],
    [0, '0%'],
    [90, '98%'],
    [59.5, '98%'],
  ])('an annotation at %s s of a 60 s video stands at %s', async (time, left) => {
    await showing([annotation('a1', { video_timestamp: time })]);
    expect((markers()[0].parentElement as HTMLElement).style.left).toBe(left);
  });

  it('draws each marker in its stored colour with its tooltip, and seeks when pressed', async () => {
    await showing([
      annotation('a1', { annotation_type: 'flag', label: 'Late start', video_timestamp: 12.5, color: '#123456' }),
    ]);
    const marker = markers()[0];
    expect(marker.title).toBe('flag: Late start');
    expect(marker.style.backgroundColor).toBe('#123456');
    expect(marker.style.opacity).toBe('0.7');
    fireEvent.click(marker);
    expect(setup.onSeek.mock.calls).toEqual([[12.5]]);
  });

  it.each([
    ['an open annotation', false, false],
    ['a resolved annotation, with a check', true, true],
  ])('pops up the type icon and label over %s while the pointer is on it', async (_, resolved, check) => {
    await showing([annotation('a1', { annotation_type: 'question', label: 'Who spoke?', resolved, color: '#a855f7' })]);
    expect(screen.queryByTestId('annotation-popup')).toBeNull();
    fireEvent.mouseEnter(markers()[0].parentElement!);
    const popup = screen.getByTestId('annotation-popup');
    expect(popup.textContent).toBe('Who spoke?');
    expect(popup.querySelector('svg.lucide-circle-question-mark, svg.lucide-circle-help')).not.toBeNull();
    expect(within(popup).queryByLabelText('Resolved') !== null).toBe(check);
    fireEvent.mouseLeave(markers()[0].parentElement!);
    expect(screen.queryByTestId('annotation-popup')).toBeNull();
  });

  it('is absent with no duration, while the index points panel still stamps new points at 0', async () => {
    setup.server.routes['GET /api/index-points?document_id=d1'] = [];
    setup.server.routes['POST /api/index-points'] = {};
    setup.server.routes[LIST] = [annotation('a1')];
    render(
      <div data-testid="editor">
        <AnnotationTimeline documentId="d1" editorName="Ana" currentTime={0} duration={0} onSeek={setup.onSeek} />
        <IndexPointsPanel documentId="d1" editorName="Ana" currentTime={0} onSeek={setup.onSeek} />
      </div>,
    );
    await settle();
    expect(screen.queryByTestId('annotation-timeline')).toBeNull();
    fireEvent.input(screen.getByPlaceholderText('Label...'), { target: { value: 'Opening' } });
    fireEvent.click(screen.getByLabelText('Add index point'));
    await settle();
    expect(setup.server.changes().map((r) => (r.body as { video_timestamp: number }).video_timestamp)).toEqual([0]);
  });
});

describe('the list', () => {
  it('lists the open annotations with icon in their colour and minutes:seconds time, counting all', async () => {
    await showing([
      annotation('a1', { annotation_type: 'correction', label: 'Wrong name', video_timestamp: 3725, color: '#f59e0b' }),
      annotation('a2', { resolved: true }),
      annotation('a3', { annotation_type: 'mystery', label: 'Odd', video_timestamp: 5.9 }),
    ]);
    expect(count()).toBe('3 annotations');
    expect(markers()).toHaveLength(3);
    expect(rows().map((r) => r.textContent)).toEqual(['62:05Wrong name', '0:05Odd']);
    const icons = rows().map((r) => r.querySelector('svg')!);
    expect(icons[0].getAttribute('class')).toMatch(/lucide-triangle-alert/);
    expect(icons[0].getAttribute('stroke')).toBe('#f59e0b');
    expect(icons[1].getAttribute('class')).toMatch(/lucide-bookmark/);
    fireEvent.click(within(rows()[0]).getByText('62:05'));
    expect(setup.onSeek.mock.calls).toEqual([[3725]]);
  });

  it('counts one annotation as "1 annotations"', async () => {
    await showing([annotation('a1')]);
    expect(count()).toBe('1 annotations');
  });

  it('resolving takes the annotation off the list and keeps its marker and the count', async () => {
    await showing([annotation('a1', { label: 'Check this' }), annotation('a2')]);
    setup.server.routes['POST /api/annotations/a1/resolve'] = () => {
      setup.server.routes[LIST] = [annotation('a1', { label: 'Check this', resolved: true }), annotation('a2')];
      return {};
    };
    fireEvent.click(within(rows()[0]).getByLabelText('Resolve annotation'));
    await settle();
    expect(rows().map((r) => r.textContent)).toEqual(['0:00Note a2']);
    expect(markers()).toHaveLength(2);
    expect(count()).toBe('2 annotations');
  });

  it('a failed resolve leaves the list and loads nothing', async () => {
    await showing([annotation('a1')]);
    setup.server.routes['POST /api/annotations/a1/resolve'] = refuse;
    fireEvent.click(screen.getByLabelText('Resolve annotation'));
    await settle();
    expect(rows()).toHaveLength(1);
    expect(setup.server.sent.filter((r) => r.method === 'GET')).toHaveLength(1);
  });

  it('a failed load shows an empty timeline and no message', async () => {
    setup.server.routes[LIST] = refuse;
    render(<AnnotationTimeline documentId="d1" editorName="Ana" currentTime={0} duration={60} onSeek={setup.onSeek} />);
    await settle();
    expect(screen.getByTestId('annotation-timeline').textContent).toBe('0 annotations+ Add');
  });
});

describe('adding', () => {
  it('"+ Add" opens and closes the add row, which offers the types in order', async () => {
    await showing([]);
    expect(screen.queryByPlaceholderText('Label...')).toBeNull();
    openAddRow();
    const types = Array.from((screen.getByLabelText('Annotation type') as HTMLSelectElement).options).map(
      (o) => o.value,
    );
    expect(types).toEqual(['bookmark', 'flag', 'note', 'correction', 'question']);
    openAddRow();
    expect(screen.queryByPlaceholderText('Label...')).toBeNull();
  });

  it.each([
    ['bookmark', '#3b82f6'],
    ['flag', '#ef4444'],
    ['note', '#22c55e'],
    ['correction', '#f59e0b'],
    ['question', '#a855f7'],
  ])('a new %s gets %s', async (type, color) => {
    await showing([], { currentTime: 4 });
    openAddRow();
    fireEvent.change(screen.getByLabelText('Annotation type'), { target: { value: type } });
    fireEvent.input(field(), { target: { value: 'x' } });
    fireEvent.click(screen.getByText('Add'));
    await settle();
    expect(posts().map((r) => (r.body as Annotation).color)).toEqual([color]);
  });

  it('sends the label as typed with the player time, then closes the row, reloads and keeps the type', async () => {
    const view = await showing([], { currentTime: 30 });
    openAddRow();
    fireEvent.change(screen.getByLabelText('Annotation type'), { target: { value: 'flag' } });
    fireEvent.input(field(), { target: { value: '  Late start ' } });
    setup.server.routes[LIST] = [
      annotation('a1', { annotation_type: 'flag', label: '  Late start ', video_timestamp: 30, color: '#ef4444' }),
    ];
    view.rerender(
      <AnnotationTimeline documentId="d1" editorName="Ana" currentTime={31.5} duration={60} onSeek={setup.onSeek} />,
    );
    fireEvent.keyDown(field(), { key: 'Enter' });
    await settle();
    expect(posts().map((r) => r.body)).toEqual([
      {
        document_id: 'd1',
        editor_name: 'Ana',
        annotation_type: 'flag',
        label: '  Late start ',
        video_timestamp: 31.5,
        color: '#ef4444',
      },
    ]);
    expect(screen.queryByPlaceholderText('Label...')).toBeNull();
    expect(markers()[0].style.backgroundColor).toBe('#ef4444');
    expect((rows()[0].querySelector('svg') as SVGElement).getAttribute('stroke')).toBe('#ef4444');
    openAddRow();
    expect(field().value).toBe('');
    expect((screen.getByLabelText('Annotation type') as HTMLSelectElement).value).toBe('flag');
  });

  it('adds nothing for a blank label, and keeps the row and label open when it fails, sending once', async () => {
    const answer = deferred<unknown>();
    await showing([]);
    openAddRow();
    fireEvent.input(field(), { target: { value: '   ' } });
    fireEvent.click(screen.getByText('Add'));
    await settle();
    expect(posts()).toHaveLength(0);
    setup.server.routes[CREATE] = () => answer.promise;
    fireEvent.input(field(), { target: { value: 'Budget' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    answer.reject(new ApiError('HTTP 500', 500));
    await settle();
    expect(posts()).toHaveLength(1);
    expect(field().value).toBe('Budget');
    expect(screen.getByRole('alert').textContent).toBe('HTTP 500');
  });

  it('focuses the label when the row opens; what was typed while sending stays, with the row', async () => {
    const answer = deferred<unknown>();
    setup.server.routes[CREATE] = () => answer.promise;
    await showing([]);
    openAddRow();
    expect(document.activeElement).toBe(field());
    fireEvent.input(field(), { target: { value: 'Late' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.input(field(), { target: { value: 'Late start' } });
    answer.resolve({});
    await settle();
    expect(posts().map((r) => (r.body as Annotation).label)).toEqual(['Late']);
    expect(field().value).toBe(' start');
  });

  it('without an editor name sends nothing and says what is missing', async () => {
    render(<AnnotationTimeline documentId="d1" editorName="" currentTime={0} duration={60} onSeek={setup.onSeek} />);
    await settle();
    openAddRow();
    fireEvent.input(field(), { target: { value: 'Budget' } });
    fireEvent.click(screen.getByText('Add'));
    await settle();
    expect(posts()).toEqual([]);
    expect(screen.getByRole('alert').textContent).toBe(NO_EDITOR_NAME);
  });
});
