import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { beforeAll } from 'vitest';

const run = promisify(execFile);

/**
 * How long one job of the recording may take to complete. A few seconds here, but on a busy
 * two-core machine the server's recognisers share the processor with the browsers and the other
 * journeys' jobs, and a single job has been seen to take over a minute.
 */
export const JOB_TIMEOUT_MS = 120_000;
/** A journey that waits for two or three such jobs. */
export const TRANSCRIBING_JOURNEY_TIMEOUT_MS = 300_000;

const LIBRIVOX = '/usr/share/pocketsphinx/test/data/librivox';

/**
 * A two-voice recording made at test time: a reader from Debian's pocketsphinx test data, then an
 * espeak-ng voice, then the reader again, with a second of silence between them (16 kHz mono WAV).
 */
export async function twoVoiceRecording(): Promise<Buffer> {
  const dir = await mkdtemp(join(tmpdir(), 'qv-e2e-speech-'));
  try {
    const first = join(LIBRIVOX, 'sense_and_sensibility_01_austen_64kb-0880.wav');
    const last = join(LIBRIVOX, 'sense_and_sensibility_01_austen_64kb-0930.wav');
    if (!existsSync(first) || !existsSync(last)) throw new Error(`${LIBRIVOX}: install pocketsphinx-testdata`);
    const synth = join(dir, 'voice.wav');
    await run('espeak-ng', [
      '-v',
      'en-us+f3',
      '-s',
      '140',
      '-w',
      synth,
      'thank you all for coming to the council meeting today',
    ]);
    const out = join(dir, 'mix.wav');
    const norm = 'aresample=16000,aformat=channel_layouts=mono';
    await run('ffmpeg', [
      '-v',
      'error',
      '-y',
      '-i',
      first,
      '-i',
      synth,
      '-i',
      last,
      '-filter_complex',
      `[0]${norm},apad=pad_dur=1[a];[1]${norm},apad=pad_dur=1[b];[2]${norm}[c];[a][b][c]concat=n=3:v=0:a=1`,
      '-ar',
      '16000',
      '-ac',
      '1',
      out,
    ]);
    return await readFile(out);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** The two-voice recording, made once before the tests of the calling file run. */
export function useTwoVoiceRecording(): () => Buffer {
  let recording: Buffer | undefined;
  beforeAll(async () => {
    recording = await twoVoiceRecording();
  });
  return () => {
    if (!recording) throw new Error('the recording is made before the tests run');
    return recording;
  };
}
