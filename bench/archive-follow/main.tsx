// Bench page for the archive viewer following playback. Nothing here ships with the app.
//   ?mode=lookup   the active-utterance lookup at many segments, beside a linear scan
//   ?mode=viewer   the archive meeting viewer on a long meeting, answered from memory, whose video's
//                  time the bench page sets (window.__play) before sending time updates
import { render } from 'preact';
import { Route, Router } from 'wouter-preact';
import { memoryLocation } from 'wouter-preact/memory-location';
import { api } from '@ui/client/api-client';
import { ActiveSegmentFinder } from '@ui/views/archive/archive-time';
import { ArchiveMeetingView } from '@ui/views/archive/archive-meeting-view';
import type { TranscriptSegment } from '@ui/views/transcription/types';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') ?? 'viewer';
const count = Number(params.get('segments') ?? 4000);

const WORDS = (
  'the council budget motion second meeting agenda item public comment chair vote approve amend ' +
  'report finance committee road repair school library park water sewer zoning permit hearing ' +
  'resident question answer thank you mayor clerk minutes record adjourn next quarter funding'
).split(' ');
let seed = 5;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);

/** Utterances of about 3.6 s on average with short pauses between some, as in a long meeting. */
function meeting(n: number): TranscriptSegment[] {
  const speakers = ['Chair', 'Clerk', 'Councillor Ortega', 'Councillor Lee', 'Resident'];
  const out: TranscriptSegment[] = [];
  let t = 0;
  for (let i = 0; i < n; i++) {
    const words: string[] = [];
    const k = 4 + Math.floor(rand() * (rand() < 0.1 ? 60 : 16));
    for (let w = 0; w < k; w++) words.push(WORDS[Math.floor(rand() * WORDS.length)]);
    const d = 1 + rand() * 5;
    out.push({ start: t, end: t + d, speaker: speakers[Math.floor(rand() * speakers.length)], text: words.join(' ') });
    t += d + (rand() < 0.2 ? rand() * 2 : 0);
  }
  return out;
}

const w = window as unknown as Record<string, unknown>;

/** The first segment in list order that covers the time: the rule the finder implements. */
function linearIndexAt(segments: readonly TranscriptSegment[], time: number): number {
  for (let i = 0; i < segments.length; i++) if (segments[i].start <= time && time < segments[i].end) return i;
  return -1;
}

function lookupBench() {
  const segments = meeting(count);
  const end = segments[segments.length - 1].end;
  const finder = new ActiveSegmentFinder(segments);
  const times = Float64Array.from({ length: 4096 }, () => rand() * end);
  const time = (updates: number, find: (t: number) => number) => {
    let sum = 0;
    const t0 = performance.now();
    for (let i = 0; i < updates; i++) sum += find(times[i & 4095]);
    return { ns: ((performance.now() - t0) * 1e6) / updates, sum, updates };
  };
  // Warm both paths up, then check they agree before timing them.
  time(20000, (t) => finder.indexAt(t));
  time(200, (t) => linearIndexAt(segments, t));
  const disagree = Array.from(times).filter((t) => finder.indexAt(t) !== linearIndexAt(segments, t)).length;
  const binary = time(2_000_000, (t) => finder.indexAt(t));
  const linear = time(20_000, (t) => linearIndexAt(segments, t));
  w.__bench = { segments: count, binary, linear, disagree, build: buildTime(segments) };
}

function buildTime(segments: TranscriptSegment[]): number {
  const t0 = performance.now();
  for (let i = 0; i < 20; i++) new ActiveSegmentFinder(segments);
  return (performance.now() - t0) / 20;
}

function viewerBench() {
  const segments = meeting(count);
  const answers: Record<string, unknown> = {
    '/api/archive/meetings/m1': {
      meeting: { id: 'm1', title: 'Council, four-hour session', body_name: 'City Council', meeting_type: 'regular', scheduled_start: '2026-11-12T18:00:00' },
      attendees: [],
      agenda: [],
      index_points: [],
    },
    '/api/archive/meetings/m1/transcript': { segments },
    '/api/archive/meetings/m1/video/segments': { segments: [{ id: 'v1', video_url: '/no-such-part.webm' }] },
  };
  api.configure(location.origin);
  api.request = (async (path: string) => structuredClone(answers[path])) as typeof api.request;

  const started = performance.now();
  const memory = memoryLocation({ path: '/archive/m1' });
  render(
    <main class="h-screen overflow-y-auto" id="content">
      <Router hook={memory.hook}>
        <Route path="/archive/:meetingId"><ArchiveMeetingView /></Route>
      </Router>
    </main>,
    document.getElementById('root')!,
  );
  const ready = () => {
    const list = document.querySelector('[data-testid="archive-transcript"] [data-rows]');
    const rows = document.querySelectorAll('[data-testid="archive-transcript-row"]').length;
    const video = document.querySelector<HTMLVideoElement>('[data-testid="archive-video"]');
    // The transcript holds every utterance (data-rows), whether or not each is in the page.
    if (Number(list?.getAttribute('data-rows')) < count || rows === 0 || !video) return requestAnimationFrame(ready);
    // The bench plays the video by hand: its position is what the page says, and each update is
    // the element's own time-update event.
    let position = 0;
    Object.defineProperty(video, 'currentTime', { get: () => position, set: (v: number) => (position = v) });
    w.__play = (t: number) => {
      position = t;
      video.dispatchEvent(new Event('timeupdate'));
    };
    w.__bench = { rows, utterances: count, shown: performance.now() - started, end: segments[segments.length - 1].end };
  };
  requestAnimationFrame(ready);
}

if (mode === 'lookup') lookupBench();
else viewerBench();
