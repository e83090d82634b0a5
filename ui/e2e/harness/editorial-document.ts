// One editorial document, ingested by the reference server's watch folder once per run and shared
// by every journey that needs one: ingesting means transcribing, which is slow on a busy machine.
// Each journey's server starts on a copy of the ingested data, so journeys never see each other.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, rename, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { inject } from 'vitest';
import { ReferenceServer } from './reference-server';
import type { WireDocument, WireSegment } from './wire';

const run = promisify(execFile);
const LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox';

/** Making the document may wait for three transcriptions on a machine shared with other journeys. */
export const EDITORIAL_SEED_TIMEOUT_MS = 300_000;
const POLL_MS = 250;

export const EDITORIAL_DOCUMENT_NAME = 'Council 2026-05-12';

export interface SeedSegment {
  id: string;
  segment_index: number;
  original_filename: string;
  has_video: boolean;
}

/** What the stopped server's data holds: one document in review, every segment available. */
export interface EditorialSeed {
  /** A stopped server's data directory; start servers on copies of it (`useJourney({ seed })`). */
  dataDir: string;
  documentId: string;
  name: string;
  /** In document order: two readings as audio, the middle one as a video. */
  segments: SeedSegment[];
}

/** The segments' files: real speech from Debian's pocketsphinx test data, one of them as a video. */
async function makeRecordings(dir: string): Promise<void> {
  const reading = (n: string) => join(LIBRIVOX, `sense_and_sensibility_01_austen_64kb-${n}.wav`);
  for (const n of ['0880', '0930', '0890']) {
    if (!existsSync(reading(n))) throw new Error(`${reading(n)}: install pocketsphinx-testdata`);
  }
  await copyFile(reading('0880'), join(dir, 'part-01.wav'));
  await run('ffmpeg', [
    '-v',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    'testsrc=size=320x240:rate=15',
    '-i',
    reading('0930'),
    '-shortest',
    '-c:v',
    'mpeg4',
    '-c:a',
    'aac',
    '-pix_fmt',
    'yuv420p',
    join(dir, 'part-02.mp4'),
  ]);
  await copyFile(reading('0890'), join(dir, 'part-03.wav'));
}

async function putWatch(server: ReferenceServer, change: Record<string, unknown>): Promise<void> {
  const config = await server.json<Record<string, unknown>>('/api/config/watch');
  await server.json('/api/config/watch', { method: 'PUT', body: { ...config, ...change } });
}

/** Ingests the document with a real server in `dataDir`, which is left stopped. */
async function ingest(dataDir: string, staging: string): Promise<EditorialSeed> {
  const server = await ReferenceServer.start({ dataDir });
  try {
    const folder = join(staging, EDITORIAL_DOCUMENT_NAME);
    await mkdir(folder, { recursive: true });
    await makeRecordings(folder);
    // Folders relative to the data directory, so that a copy of the data watches its own.
    await putWatch(server, {
      enabled: true,
      editorial_mode: true,
      infolder: 'watch/in',
      outfolder: 'watch/out',
      video_dir: 'videos',
      preserve_video: true,
      editorial_overlap_seconds: 0,
      poll_interval: 1,
    });
    // The whole folder arrives at once, so the watcher never sees it half made.
    const inbox = join(dataDir, 'watch', 'in');
    await mkdir(inbox, { recursive: true });
    await rename(folder, join(inbox, EDITORIAL_DOCUMENT_NAME));

    const deadline = Date.now() + EDITORIAL_SEED_TIMEOUT_MS - 30_000;
    for (;;) {
      const documents = await server.json<WireDocument[]>('/api/editorial/documents');
      const doc = documents.find((d) => d.name === EDITORIAL_DOCUMENT_NAME);
      if (doc !== undefined) {
        const segments = await server.json<WireSegment[]>(`/api/editorial/documents/${doc.id}/segments`);
        const failed = segments.find((s) => s.status === 'failed');
        if (failed) throw new Error(`segment ${failed.original_filename} failed: ${failed.error}`);
        if (doc.status === 'review' && segments.length === 3 && segments.every((s) => s.status === 'available')) {
          // Copies must not watch at all: the seed is complete.
          await putWatch(server, { enabled: false });
          return {
            dataDir,
            documentId: String(doc.id),
            name: doc.name,
            segments: segments.map((s) => ({
              id: String(s.id),
              segment_index: s.segment_index,
              original_filename: s.original_filename,
              has_video: s.has_video === true,
            })),
          };
        }
      }
      if (Date.now() > deadline) {
        throw new Error(`the editorial document was not ingested in time: ${JSON.stringify(documents)}`);
      }
      await sleep(POLL_MS);
    }
  } finally {
    await server.stop();
  }
}

let mine: Promise<EditorialSeed> | undefined;

/**
 * The run's editorial document, made by whichever journey file asks first; the others (in other
 * workers) wait for its result. The run directory, and the seed with it, is removed after the run.
 */
export function editorialSeed(): Promise<EditorialSeed> {
  mine ??= (async () => {
    const runDir = inject('e2eRunDir');
    const result = join(runDir, 'editorial-seed.json');
    const failure = join(runDir, 'editorial-seed.error');
    let maker = true;
    try {
      await mkdir(join(runDir, 'editorial-seed.lock'));
    } catch {
      maker = false;
    }
    if (maker) {
      try {
        const seed = await ingest(
          await mkdtemp(join(runDir, 'editorial-data-')),
          await mkdtemp(join(runDir, 'staging-')),
        );
        // Whole or not at all, for the journeys that are reading it.
        await writeFile(`${result}.part`, JSON.stringify(seed));
        await rename(`${result}.part`, result);
        return seed;
      } catch (error) {
        await writeFile(failure, String(error instanceof Error ? error.stack : error));
        throw error;
      }
    }
    const deadline = Date.now() + EDITORIAL_SEED_TIMEOUT_MS;
    for (;;) {
      if (existsSync(result)) return JSON.parse(await readFile(result, 'utf8')) as EditorialSeed;
      if (existsSync(failure))
        throw new Error(`making the editorial document failed:\n${await readFile(failure, 'utf8')}`);
      if (Date.now() > deadline) throw new Error('waited too long for another journey to make the editorial document');
      await sleep(POLL_MS);
    }
  })();
  return mine;
}

/** For `useJourney({ ...withEditorialDocument })`: the file's server starts with the document. */
export const withEditorialDocument = {
  seed: async () => (await editorialSeed()).dataDir,
  seedTimeoutMs: EDITORIAL_SEED_TIMEOUT_MS,
};
