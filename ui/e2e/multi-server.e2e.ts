import { readFile } from 'node:fs/promises';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { useJourney } from './harness/fixture';
import { ReferenceServer } from './harness/reference-server';
import { connectedAt } from './pages/main-layout-page';
import { ResultsPage, TranscribePage } from './pages/transcription-pages';
import { JOB_TIMEOUT_MS, TRANSCRIBING_JOURNEY_TIMEOUT_MS, useTwoVoiceRecording } from './pages/transcription-recording';

// One job at a time on each server, so a batch is seen spread and waiting.
const ONE_WORKER = ['--workers', '1'];
const journey = useJourney({ serverArgs: ONE_WORKER });
const recording = useTwoVoiceRecording();

let b: ReferenceServer;
let c: ReferenceServer;
beforeAll(async () => {
  [b, c] = await Promise.all([
    ReferenceServer.start({ args: ONE_WORKER }),
    ReferenceServer.start({ args: ONE_WORKER }),
  ]);
});
afterAll(async () => {
  await Promise.all([b?.dispose(), c?.dispose()]);
});

interface ServerJob {
  id: string;
  status: string;
  original_filename: string;
}

interface ServerResult {
  segments: unknown[];
  output_files: Record<string, string>;
}

describe('three transcription servers', () => {
  it(
    'spreads a batch over them, rides out one that stops mid-job, and serves each one’s results',
    async () => {
      const { page, server: a } = journey;
      const main = await connectedAt(journey, '/settings');
      const here = new URL(a.url).host;
      const byName = new Map([
        [here, a],
        ['Server B', b],
        ['Server C', c],
      ]);

      const servers = page.getByRole('region', { name: 'Additional Backend Servers' });
      for (const [name, server] of [
        ['Server B', b],
        ['Server C', c],
      ] as const) {
        await servers.getByPlaceholder('Server name').fill(name);
        await servers.getByPlaceholder('http://host:8765').fill(server.url);
        await servers.getByRole('button', { name: 'Add server' }).click();
      }
      const serverRow = (name: string) => servers.getByTestId('backend-server').filter({ hasText: name });
      await serverRow('Server B').getByText('0 queued, 0 processing').waitFor();
      await serverRow('Server C').getByText('0 queued, 0 processing').waitFor();
      await journey.audit('the additional servers');

      // Six recordings dropped at once: each server gets some, none more than its share plus one.
      await main.item('Transcribe').click();
      const transcribe = new TranscribePage(page);
      const names = Array.from({ length: 6 }, (_, i) => `hearing-${i + 1}.wav`);
      await transcribe.drop(names.map((name) => ({ name, bytes: recording() })));
      for (const name of names) await transcribe.row(name).waitFor();
      const serverOf = (name: string) => transcribe.row(name).getByTestId('job-server').textContent();
      const where = new Map<string, string>();
      for (const name of names) where.set(name, (await serverOf(name))!);
      const sentTo = (name: string) => [...where.values()].filter((s) => s === name).length;
      for (const name of byName.keys()) expect(sentTo(name), name).toBeGreaterThanOrEqual(1);
      for (const name of byName.keys()) expect(sentTo(name), name).toBeLessThanOrEqual(3);
      for (const [name, server] of byName) {
        const listed = ((await server.json('/api/jobs')) as ServerJob[]).map((j) => j.original_filename).sort();
        expect(listed).toEqual(names.filter((n) => where.get(n) === name).sort());
      }
      expect(await transcribe.page.getByTestId('routing-note').allTextContents()).toEqual(
        names.map((name) => `Sent "${name}" to ${where.get(name)}`),
      );
      await journey.audit('the queue over three servers');

      // Server B stops the way a crash does, while its first job runs.
      await expect
        .poll(async () => ((await b.json('/api/jobs')) as ServerJob[]).some((j) => j.status === 'processing'), {
          timeout: JOB_TIMEOUT_MS,
          interval: 50,
        })
        .toBe(true);
      await b.stop('SIGKILL');
      const onB = names.filter((n) => where.get(n) === 'Server B');
      for (const name of onB) {
        await expect.poll(() => transcribe.row(name).getAttribute('data-unreachable')).toBe('true');
        expect(await transcribe.row(name).textContent()).toContain('server unreachable');
      }
      await journey.audit('the queue with a server gone');
      // The others go on, and the stopped server's rows stay.
      for (const name of names.filter((n) => !onB.includes(n))) {
        await expect
          .poll(() => transcribe.row(name).getAttribute('data-status'), { timeout: JOB_TIMEOUT_MS })
          .toBe('complete');
      }
      expect(await transcribe.rows.count()).toBe(6);

      // A new upload goes to one of the two left.
      await transcribe.drop([{ name: 'late-item.wav', bytes: recording() }]);
      await transcribe.row('late-item.wav').waitFor();
      const lateServer = (await serverOf('late-item.wav'))!;
      expect([here, 'Server C']).toContain(lateServer);
      where.set('late-item.wav', lateServer);
      expect(await transcribe.page.getByTestId('routing-note').textContent()).toMatch(
        new RegExp(`^Sent "late-item.wav" to ${lateServer}`),
      );

      // Settings says which server is down and how many jobs went to each.
      await main.item('Settings').click();
      // Within one round of checks (15 s), if the upload did not ask it already.
      await expect
        .poll(() => serverRow('Server B').getByTestId('health-dot').getAttribute('class'), { timeout: 20_000 })
        .toContain('bg-red-500');
      for (const name of ['Server B', 'Server C']) {
        const count = sentTo(name);
        expect(await serverRow(name).getByTestId('routed-jobs').textContent()).toBe(
          `${count} ${count === 1 ? 'job' : 'jobs'} sent since the app started`,
        );
      }
      await journey.audit('the additional servers with one down');

      // Server B comes back with its jobs, and finishes the one it was cut off in.
      await b.restart();
      await main.item('Transcribe').click();
      for (const name of [...onB, 'late-item.wav']) {
        await expect
          .poll(() => transcribe.row(name).getAttribute('data-status'), { timeout: JOB_TIMEOUT_MS })
          .toBe('complete');
        expect(await transcribe.row(name).getAttribute('data-unreachable')).toBeNull();
      }

      // The transcript and a download of a job on each server, from that server.
      const results = new ResultsPage(page);
      for (const [serverName, server] of byName) {
        const name = [...where].find(([, s]) => s === serverName)![0];
        await transcribe.row(name).getByTitle('View results').click();
        await expect.poll(() => results.title.textContent()).toBe(name);
        await results.rows.first().waitFor();
        await journey.audit(`a transcript of ${serverName}`);
        const jobId = new URL(page.url()).pathname.split('/').pop()!;
        const stored = (await server.json(`/api/jobs/${jobId}/result`)) as ServerResult;
        expect(stored.segments.length).toBeGreaterThan(0);
        expect(await results.rows.count()).toBe(stored.segments.length);
        const [download] = await Promise.all([page.waitForEvent('download'), results.download('srt').click()]);
        expect(download.suggestedFilename()).toBe(stored.output_files.srt);
        const served = await fetch(
          `${server.url}/api/jobs/${jobId}/download/${encodeURIComponent(stored.output_files.srt)}`,
        );
        expect(await readFile((await download.path())!, 'utf8')).toBe(await served.text());
        await main.item('Transcribe').click();
      }
    },
    TRANSCRIBING_JOURNEY_TIMEOUT_MS,
  );
});
