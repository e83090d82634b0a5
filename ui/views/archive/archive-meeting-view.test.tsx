import { cleanup, fireEvent, screen, within } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../client/api-client';
import { Route, renderAt, settle } from '../../test-support/render';
import { ArchiveMeetingView } from './archive-meeting-view';

const M = '/api/archive/meetings/m1';
let answers: Map<string, unknown>;
let plays: number;

beforeEach(() => {
  api.configure('http://server:8765');
  plays = 0;
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function () {
    plays++;
    return Promise.reject(new Error('autoplay refused'));
  });
  answers = new Map<string, unknown>([
    [
      M,
      {
        meeting: {
          id: 'm1',
          title: 'Council',
          body_name: 'City Council',
          meeting_type: 'regular',
          scheduled_start: '2026-12-02T18:00:00',
        },
        attendees: [
          { id: 'a1', name: 'Ada', role: 'vice_chair', attendance: 'present' },
          { id: 'a2', name: 'Bob', role: 'member', attendance: 'absent' },
          { id: 'a3', name: 'Cy', role: 'guest' },
        ],
        agenda: [
          {
            id: 'i1',
            item_number: '1',
            title: 'Call to order',
            video_timestamp: 0,
            sort_order: 0,
            item_type: 'call_to_order',
          },
          { id: 'i2', title: 'Untimed', video_timestamp: null, sort_order: 1, item_type: 'discussion' },
        ],
        index_points: [{ id: 'p1', video_timestamp: 75, label: 'Budget debate' }],
      },
    ],
    [
      `${M}/transcript`,
      {
        segments: [
          { start: 0, end: 2, speaker: 'Ada', text: 'Welcome' },
          { start: 2, end: 4, speaker: 'Bob', text: 'Thanks' },
          { start: 6, end: 8, speaker: 'Ada', text: 'Next item' },
          { start: 90, end: 95, speaker: 'Cy', text: 'Later on' },
        ],
      },
    ],
    [
      `${M}/video/segments`,
      {
        segments: [
          { id: 'v1', video_url: '/api/v/1.webm' },
          { id: 'v2', video_url: '/api/v/2.webm' },
        ],
      },
    ],
  ]);
  vi.spyOn(api, 'request').mockImplementation(async (path) => {
    if (!answers.has(path)) throw new Error('refused');
    return answers.get(path);
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function show() {
  renderAt(
    '/archive/m1',
    <Route path="/archive/:meetingId">
      <ArchiveMeetingView />
    </Route>,
  );
  await settle();
}

const player = () => screen.getByTestId('archive-video') as HTMLVideoElement;
function playTo(t: number) {
  Object.defineProperty(player(), 'currentTime', { value: t, writable: true, configurable: true });
  fireEvent(player(), new Event('timeupdate'));
}
const activeRows = () =>
  screen
    .getAllByTestId('archive-transcript-row')
    .filter((r) => r.getAttribute('aria-current') === 'true')
    .map((r) => r.textContent);
const row = (text: string) =>
  screen.getAllByTestId('archive-transcript-row').find((r) => r.textContent?.includes(text))!;

describe('opening', () => {
  it('stays on Loading... without the meeting record', async () => {
    answers.delete(M);
    await show();
    expect(screen.getByText('Loading...')).toBeTruthy();
  });

  it('shows the header, parts bar, VTT link and side panels', async () => {
    await show();
    expect(screen.getByRole('heading', { name: 'Council' })).toBeTruthy();
    expect(screen.getByText('2026-12-02')).toBeTruthy();
    expect(player().getAttribute('src')).toBe('http://server:8765/api/v/1.webm');
    const parts = within(screen.getByRole('group', { name: 'Video parts' })).getAllByRole('button');
    expect(parts.map((b) => b.textContent)).toEqual(['Part 1', 'Part 2']);
    const vtt = screen.getByRole('link', { name: 'VTT' });
    expect(vtt.getAttribute('href')).toBe('http://server:8765/api/archive/meetings/m1/captions/vtt');
    // Present without a value: a name of its own ("true") would replace the server's.
    expect(vtt.getAttribute('download')).toBe('');
    expect(screen.getAllByTestId('archive-attendee').map((a) => a.textContent)).toEqual([
      'Ada(Vice_chair)',
      'Bob',
      'Cy(Guest)',
    ]);
    expect(screen.getByText('1. Call to order')).toBeTruthy();
  });

  it('has no parts bar for one part, and "No video available" without parts', async () => {
    answers.set(`${M}/video/segments`, { segments: [{ id: 'v1', video_url: '/v.webm' }] });
    await show();
    expect(screen.queryByRole('group', { name: 'Video parts' })).toBeNull();
    cleanup();
    answers.delete(`${M}/video/segments`);
    await show();
    expect(screen.getByText('No video available')).toBeTruthy();
    fireEvent.click(row('Thanks'));
    expect(plays).toBe(0);
  });
});

describe('following playback', () => {
  it('moves the highlight and the caption with the time, with none in a gap', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Captions' }));
    playTo(0.5);
    expect(activeRows()).toEqual(['0:00[Ada]Welcome']);
    expect(screen.getByTestId('archive-caption').textContent).toBe('[Ada] Welcome');
    playTo(2);
    expect(activeRows()).toEqual(['0:02[Bob]Thanks']);
    playTo(5);
    expect(activeRows()).toEqual([]);
    expect(screen.queryByTestId('archive-caption')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Captions' }));
    playTo(7);
    expect(activeRows()).toEqual(['0:06[Ada]Next item']);
    expect(screen.queryByTestId('archive-caption')).toBeNull();
  });

  it('follows the new part from its start once it loads', async () => {
    await show();
    playTo(7);
    expect(activeRows()).toEqual(['0:06[Ada]Next item']);
    fireEvent.click(screen.getByRole('button', { name: 'Part 2' }));
    await settle();
    Object.defineProperty(player(), 'currentTime', { value: 0, writable: true, configurable: true });
    fireEvent(player(), new Event('loadedmetadata'));
    expect(activeRows()).toEqual(['0:00[Ada]Welcome']);
  });

  it('jumps within the current part, from rows, the index and timed agenda items only', async () => {
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Part 2' }));
    await settle();
    expect(player().getAttribute('src')).toBe('http://server:8765/api/v/2.webm');
    fireEvent.click(row('Later on'));
    expect(player().currentTime).toBe(90);
    expect(plays).toBe(1);
    fireEvent.click(screen.getByText('Budget debate'));
    expect(player().currentTime).toBe(75);
    fireEvent.click(screen.getByText('Untimed'));
    expect(plays).toBe(2);
    fireEvent.click(screen.getByText('1. Call to order'));
    expect(player().currentTime).toBe(0);
    expect(plays).toBe(3);
  });
});
