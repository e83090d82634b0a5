// Bench page: the shipped store placing recordings on the servers given (?servers=a,b,c: the first
// connected, the others additional), one upload after another as Transcribe sends them, then
// waiting until every job is complete. Servers in ?busy=d,e are given the same recordings straight
// first (not routed, not waited for, before the clock starts): the other thirds of the machine as
// busy as when they take part. Nothing here ships with the app.
import { ApiClient } from '@ui/client/api-client';
import { appStore } from '@ui/store/app-store';

const params = new URLSearchParams(location.search);
const list = (name: string) => (params.get(name) ?? '').split(',').filter((u) => u !== '');
const urls = list('servers');
const busy = list('busy').map((url) => {
  const client = new ApiClient();
  client.configure(url);
  return client;
});
const count = Number(params.get('count') ?? 12);

// When an upload's request leaves: the time before it, from the call on, is the choosing; and
// whether figures were asked for again in it (those older than a few seconds are).
let sentAt: number | undefined;
let healthAsked = 0;
const fetchIt = window.fetch.bind(window);
window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  if (String(input instanceof Request ? input.url : input).endsWith('/api/health')) healthAsked += 1;
  return fetchIt(input, init);
};
const send = XMLHttpRequest.prototype.send;
XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
  sentAt ??= performance.now();
  return send.call(this, body);
};

/** A job's course, in ms from the first upload: its upload answered, first seen running, complete. */
interface Course {
  server: string;
  uploaded: number;
  started?: number;
  complete?: number;
}

async function run() {
  const store = appStore.getState();
  store.setServer(urls[0]);
  if (!(await store.connect())) throw new Error(`cannot connect to ${urls[0]}`);
  store.setServers(
    urls.slice(1).map((url, i) => ({ id: `s${i + 2}`, name: `server ${i + 2}`, url, enabled: true, priority: i + 1 })),
  );
  const model = appStore.getState().models.find((m) => m.downloaded)?.name ?? '';
  const options = { model, diarize: true, output_formats: ['json', 'txt', 'srt'] };
  const bytes = await (await fetch('/recording.wav')).blob();
  const choosing: { ms: number; rechecked: boolean }[] = [];
  const courses = new Map<string, Course>();
  const file = (i: number) => new File([bytes], `recording-${i}.wav`, { type: 'audio/wav' });
  for (let i = 1; i <= count; i++) await Promise.all(busy.map((client) => client.submitJob(file(i), options)));
  const start = performance.now();
  for (let i = 1; i <= count; i++) {
    const called = performance.now();
    const asked = healthAsked;
    sentAt = undefined;
    const { job, server } = await appStore.getState().routeUpload(file(i), options);
    choosing.push({ ms: (sentAt ?? called) - called, rechecked: healthAsked > asked });
    courses.set(`${server.id}/${job.id}`, { server: server.name, uploaded: performance.now() - start });
  }
  for (;;) {
    await appStore.getState().refreshJobs();
    const { jobs } = appStore.getState();
    const failed = jobs.find((j) => j.status === 'failed');
    if (failed) throw new Error(`${failed.original_filename} failed: ${failed.error ?? ''}`);
    const now = performance.now() - start;
    for (const job of jobs) {
      const course = courses.get(`${job._server ?? ''}/${job.id}`);
      if (course === undefined) continue;
      if (job.status !== 'queued') course.started ??= now;
      if (job.status === 'complete') course.complete ??= now;
    }
    if (jobs.filter((j) => j.status === 'complete').length >= count) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const wall = performance.now() - start;
  const jobs = [...courses.values()];
  (window as unknown as { __bench: unknown }).__bench = { wall, choosing, routed: appStore.getState().routedJobs, jobs };
}
run().catch((error) => {
  (window as unknown as { __bench: unknown }).__bench = { error: String(error) };
});
