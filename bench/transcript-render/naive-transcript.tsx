// The baseline: every row of the transcript in the page, and a filter that walks the segments
// and lower-cases their texts on every keystroke.
import { useMemo, useState } from 'preact/hooks';
import { makePalette, SegmentRow } from '@ui/views/transcription/transcript-body';
import type { JobResult } from '@ui/views/transcription/types';

export function NaiveTranscript({ result }: { result: JobResult }) {
  const [filter, setFilter] = useState('');
  const palette = useMemo(() => makePalette(result.speakers), [result]);
  const names = result.speaker_matches;
  const f = filter.toLowerCase();
  const shown: number[] = [];
  result.segments.forEach((s, i) => {
    if (f === '' || s.text.toLowerCase().includes(f) || s.speaker.toLowerCase().includes(f)) shown.push(i);
  });
  return (
    <div class="mx-auto w-full max-w-6xl p-6">
      <input
        type="text"
        placeholder="Search transcript..."
        class="mb-4 w-full rounded-lg border border-surface-600 bg-surface-800 px-3 py-2 text-sm"
        value={filter}
        onInput={(e) => setFilter((e.currentTarget as HTMLInputElement).value)}
      />
      <div data-testid="transcript-rows">
        {shown.map((i) => (
          <SegmentRow key={i} segment={result.segments[i]} names={names} palette={palette} />
        ))}
      </div>
    </div>
  );
}
