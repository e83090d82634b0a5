// Bench page: one result of many utterances, shown by the shipped Results view (?mode=windowed)
// or by a naive list that draws every row (?mode=naive). Nothing here ships with the app.
import { render } from 'preact';
import { Route, Router } from 'wouter-preact';
import { memoryLocation } from 'wouter-preact/memory-location';
import { appStore } from '@ui/store/app-store';
import { ResultsView } from '@ui/views/transcription/results-view';
import { NaiveTranscript } from './naive-transcript';

const params = new URLSearchParams(location.search);
const mode = params.get('mode') === 'naive' ? 'naive' : 'windowed';
const count = Number(params.get('rows') ?? 10000);

// Deterministic pseudo-random utterances of varied length, so rows wrap to varied heights.
const WORDS = (
  'the council budget motion second meeting agenda item public comment chair vote approve amend ' +
  'report finance committee road repair school library park water sewer zoning permit hearing ' +
  'resident question answer thank you mayor clerk minutes record adjourn next quarter funding'
).split(' ');
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const speakers = ['SPEAKER_00', 'SPEAKER_01', 'SPEAKER_02', 'SPEAKER_03', 'SPEAKER_04'];
const segments = [];
let t = 0;
for (let i = 0; i < count; i++) {
  const n = 4 + Math.floor(rand() * (rand() < 0.1 ? 80 : 20));
  const words = [];
  for (let w = 0; w < n; w++) words.push(WORDS[Math.floor(rand() * WORDS.length)]);
  const d = 1 + rand() * 8;
  segments.push({ start: t, end: t + d, speaker: speakers[Math.floor(rand() * speakers.length)], text: words.join(' ') });
  t += d;
}
const result = {
  duration: t,
  segments,
  speakers,
  speaker_matches: { SPEAKER_01: 'Alice' },
  output_files: { json: 'bench.json', txt: 'bench.txt', srt: 'bench.srt' },
};
appStore.setState({
  jobs: [{ id: 'bench', status: 'complete', original_filename: 'bench.wav', file_size: 1, model: 'base', created_at: '', updated_at: '', progress: 1 }],
  results: Object.assign(Object.create(null), { bench: result }),
});

const memory = memoryLocation({ path: '/results/bench' });
const start = performance.now();
render(
  // The frame's content area: a fixed-height column that scrolls by itself.
  <main class="h-screen overflow-y-auto" id="content">
    {mode === 'naive' ? (
      <NaiveTranscript result={result} />
    ) : (
      <Router hook={memory.hook}>
        <Route path="/results/:jobId"><ResultsView /></Route>
      </Router>
    )}
  </main>,
  document.getElementById('root')!,
);
const w = window as unknown as { __bench: { mode: string; rendered?: number; painted?: number } };
w.__bench = { mode, rendered: performance.now() - start };
requestAnimationFrame(() => setTimeout(() => (w.__bench.painted = performance.now() - start), 0));
