// Editorial documents with video, ingested by the real reference server from recordings made on
// the spot: a test-pattern picture (ffmpeg) over a spoken sentence (espeak-ng), already WebM with
// VP9 and Opus so the server keeps them as they are. Ingesting transcribes each file, which costs
// seconds: keep the recordings few and short.
//
//   const doc = await ingestDocument(server.url, dataDir, 'Council', [{ seconds: 4, words: '…' }]);
//   // → { id, name, segments: [{ id, segment_index, has_video, duration }] } once every part is
//   //   transcribed ("available") and has its playback copy
//   await reviewSegment(server.url, segmentId, rows);   // claim, start, submit with these rows
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

export async function api(server, path, { method = 'GET', body } = {}) {
  const res = await fetch(`${server}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
}

// A `seconds` long WebM: moving test pattern, the sentence spoken from the start, then silence.
function makeRecording(file, speech, { seconds, words }) {
  run('espeak-ng', ['-w', speech, words]);
  run('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=15',
    '-i', speech, '-af', 'apad', '-t', String(seconds),
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '200k',
    '-c:a', 'libopus', '-b:a', '32k', file]);
}

/** Puts the recordings into the server's watch folder as one document and waits until it is ready. */
export async function ingestDocument(server, dataDir, name, parts, { timeout = 110_000 } = {}) {
  const staging = mkdtempSync(join(dataDir, '..', 'staging-'));
  const folder = join(staging, name);
  mkdirSync(folder);
  parts.forEach((part, i) => {
    const base = `part-${String(i + 1).padStart(2, '0')}`;
    makeRecording(join(folder, `${base}.webm`), join(staging, `${base}.wav`), part);
  });
  const config = await api(server, '/api/config/watch');
  await api(server, '/api/config/watch', {
    method: 'PUT',
    body: {
      ...config, enabled: true, editorial_mode: true, infolder: 'watch/in', outfolder: 'watch/out',
      video_dir: 'videos', preserve_video: true, editorial_overlap_seconds: 0, poll_interval: 1,
    },
  });
  // The whole folder arrives at once, so the watcher never takes it half made.
  const inbox = join(dataDir, 'watch', 'in');
  mkdirSync(inbox, { recursive: true });
  renameSync(folder, join(inbox, name));

  return waitFor(async () => {
    const doc = (await api(server, '/api/editorial/documents')).find((d) => d.name === name);
    if (!doc) return false;
    const segments = await api(server, `/api/editorial/documents/${doc.id}/segments`);
    const failed = segments.find((s) => s.status === 'failed');
    if (failed) throw new Error(`${failed.original_filename} failed: ${failed.error}`);
    if (segments.length !== parts.length || !segments.every((s) => s.status === 'available' && s.has_video)) return false;
    return {
      id: String(doc.id),
      name,
      segments: segments
        .sort((a, b) => a.segment_index - b.segment_index)
        .map((s) => ({ id: String(s.id), segment_index: s.segment_index, has_video: s.has_video, duration: s.duration })),
    };
  }, { timeout, interval: 250, what: `the document ${name} to be ingested` });
}

/** Reviews a segment through the API as `editor`, its transcript replaced by `rows`. */
export async function reviewSegment(server, segmentId, rows, editor = 'Fixture Editor') {
  const who = `editor_name=${encodeURIComponent(editor)}`;
  await api(server, `/api/editorial/segments/${segmentId}/claim?${who}`, { method: 'POST' });
  await api(server, `/api/editorial/segments/${segmentId}/start-review?${who}`, { method: 'POST' });
  await api(server, `/api/editorial/segments/${segmentId}/submit-review`, {
    method: 'POST', body: { editor_name: editor, segments: rows },
  });
}
