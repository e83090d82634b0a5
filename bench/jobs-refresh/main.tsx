// Bench page: the shipped store refreshing the job list from a server (?server=…), once forgetting
// the last answer before each refresh (a changed list: parse, normalise, store) and once with the
// list unchanged (ETag, 304). Nothing here ships with the app.
import { api } from '@ui/client/api-client';
import { appStore } from '@ui/store/app-store';

const params = new URLSearchParams(location.search);
const server = params.get('server') ?? '';
const runs = Number(params.get('runs') ?? 10);

let changes = 0;
appStore.subscribe(() => changes++);

async function measure(before: () => void) {
  const wall: number[] = [];
  changes = 0;
  for (let i = 0; i < runs; i++) {
    before();
    const t0 = performance.now();
    await appStore.getState().refreshJobs();
    wall.push(performance.now() - t0);
  }
  return { wall, changes };
}

async function run() {
  appStore.getState().setServer(server);
  const changed = await measure(() => api.configure(server));
  await appStore.getState().refreshJobs();
  const unchanged = await measure(() => {});
  (window as unknown as { __bench: unknown }).__bench = { jobs: appStore.getState().jobs.length, changed, unchanged };
}
void run();
