// Bench page: the shipped store placing recordings on the servers given (?servers=a,b,c: the first
// connected, the others additional), one upload after another as Transcribe sends them, then
// waiting until every job is complete. Nothing here ships with the app.
import { appStore } from '@ui/store/app-store';

const params = new URLSearchParams(location.search);
const urls = (params.get('servers') ?? '').split(',').filter((u) => u !== '');
const count = Number(params.get('count') ?? 12);

// When an upload's request leaves: the time before it, from the call on, is the choosing; and
// whether figures were asked for again in it (those older than a few seconds are).
let sentAt = 0;
let healthAsked = 0;
const fetchIt = window.fetch.bind(window);
window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  if (String(input instanceof Request ? input.url : input).endsWith('/api/health')) healthAsked += 1;
  return fetchIt(input, init);
};
const send = XMLHttpRequest.prototype.send;
XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
  sentAt = performance.now();
  return send.call(this, body);
};

async function run() {
  const store = appStore.getState();
  store.setServer(urls[0]);
  if (!(await store.connect())) throw new Error(`cannot connect to ${urls[0]}`);
  store.setServers(
    urls.slice(1).map((url, i) => ({ id: `s${i + 2}`, name: `server ${i + 2}`, url, enabled: true, priority: i + 1 })),
  );
  const model = appStore.getState().models.find((m) => m.downloaded)?.name ?? '';
  const bytes = await (await fetch('/recording.wav')).blob();
  const choosing: { ms: number; rechecked: boolean }[] = [];
  const start = performance.now();
  for (let i = 1; i <= count; i++) {
    const file = new File([bytes], `recording-${i}.wav`, { type: 'audio/wav' });
    const called = performance.now();
    const asked = healthAsked;
    await appStore.getState().routeUpload(file, { model, diarize: true, output_formats: ['json', 'txt', 'srt'] });
    choosing.push({ ms: sentAt - called, rechecked: healthAsked > asked });
  }
  for (;;) {
    await appStore.getState().refreshJobs();
    const { jobs } = appStore.getState();
    const failed = jobs.find((j) => j.status === 'failed');
    if (failed) throw new Error(`${failed.original_filename} failed: ${failed.error ?? ''}`);
    if (jobs.filter((j) => j.status === 'complete').length >= count) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const wall = performance.now() - start;
  (window as unknown as { __bench: unknown }).__bench = { wall, choosing, routed: appStore.getState().routedJobs };
}
run().catch((error) => {
  (window as unknown as { __bench: unknown }).__bench = { error: String(error) };
});
