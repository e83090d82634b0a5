// How much of the machine processes really got while a benchmark ran: their CPU time (with their
// children's), the time their threads spent runnable but waiting for a core (the scheduler's own
// count, /proc/<pid>/task/<tid>/schedstat), and the machine's idle and stolen time. A figure
// measured while others had the cores says more about the machine than about the processes.
// Used by bench/multi-server.mjs and, from the shell, by bench/server-load.sh.
import { readFileSync, readdirSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const TICK = 100; // clock ticks per second on Linux

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return undefined;
  }
};

/** utime + stime + cutime + cstime, in seconds. */
function cpuSeconds(pid) {
  const stat = read(`/proc/${pid}/stat`);
  if (stat === undefined) return undefined;
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return fields.slice(11, 15).reduce((sum, f) => sum + Number(f), 0) / TICK;
}

function tasksOf(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

/** The machine's idle and stolen ticks and all ticks, summed over its cores. */
function machine() {
  const [, ...ticks] = read('/proc/stat').split('\n')[0].trim().split(/\s+/).map(Number);
  return { idle: ticks[3] + ticks[4], steal: ticks[7] ?? 0, total: ticks.reduce((a, b) => a + b, 0) };
}

/**
 * Starts watching pids (and their children while they live); stop() gives, per pid, the CPU
 * seconds used since, and the seconds its threads ran and waited runnable; and the machine's idle
 * and stolen shares over the same time.
 */
export function watchCpu(pids, everyMs = 200) {
  const first = new Map(pids.map((pid) => [pid, cpuSeconds(pid) ?? 0]));
  const firstMachine = machine();
  // Per thread, its first and latest (ran, waited) in ns: a thread that ends keeps its last reading.
  const threads = new Map(pids.map((pid) => [pid, new Map()]));
  let initial = true;
  const sample = () => {
    for (const pid of pids) {
      const seen = threads.get(pid);
      const kids = tasksOf(pid).flatMap((tid) => (read(`/proc/${pid}/task/${tid}/children`) ?? '').split(' '));
      for (const owner of [pid, ...kids.filter((k) => k !== '')]) {
        for (const tid of tasksOf(owner)) {
          const s = read(`/proc/${owner}/task/${tid}/schedstat`);
          if (s === undefined) continue;
          const [ran, waited] = s.split(' ').map(Number);
          const key = `${owner}/${tid}`;
          const known = seen.get(key);
          // A thread born since the first sample is counted from its start.
          if (known === undefined) seen.set(key, { from: initial ? [ran, waited] : [0, 0], to: [ran, waited] });
          else known.to = [ran, waited];
        }
      }
    }
    initial = false;
  };
  sample();
  const timer = setInterval(sample, everyMs);
  return {
    stop() {
      clearInterval(timer);
      sample();
      const m = machine();
      const total = m.total - firstMachine.total || 1;
      const processes = pids.map((pid) => {
        let ran = 0;
        let waited = 0;
        for (const { from, to } of threads.get(pid).values()) {
          ran += (to[0] - from[0]) / 1e9;
          waited += (to[1] - from[1]) / 1e9;
        }
        return { pid, cpu: (cpuSeconds(pid) ?? first.get(pid)) - first.get(pid), ran, waited };
      });
      return {
        processes,
        idle: (m.idle - firstMachine.idle) / total,
        steal: (m.steal - firstMachine.steal) / total,
      };
    },
  };
}

// From a shell: `node bench/lib/cpu-share.mjs PID…` writes a line "watching" once it is, and on
// SIGTERM the figures since then as one line of JSON.
if (process.argv[1] !== undefined && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const watch = watchCpu(process.argv.slice(2));
  console.log('watching');
  process.on('SIGTERM', () => {
    console.log(JSON.stringify(watch.stop()));
    process.exit(0);
  });
}
