"""The figures of bench/server-load.sh: each phase, then every goal beside the figure before.

usage: load-summary.py NOW_DIR [BEFORE_DIR]
Without BEFORE_DIR, the figures before are those recorded when the goals were set.
"""

import json
import sys

RECORDED = {
    "health": "97x the idle median (43.8 / 0.5 ms)",
    "jobs": "-",
    "saves": "14-19 saves in about 4 s (3.5-4.8/s)",
    "pss": "1.4 GiB after four 60 s jobs, kept",
    "four": "1.34-2.19x",
    "loading": "-",
    "burst": "6.2x (163 / 26 ms)",
}


def ms(v):
    return "-" if v is None else f"{v:.1f}"


def ratio(a, b):
    return a / b if a is not None and b else float("nan")


class Run:
    def __init__(self, folder):
        self.phases = {p["phase"]: p for p in map(json.loads, open(f"{folder}/phases.jsonl"))}
        self.pss = {k: int(open(f"{folder}/{k}-pss").read()) for k in ("idle", "busy", "after")}
        self.burst, self.nginx, self.floor = (
            open(f"{folder}/{f}").read().split() for f in ("burst", "nginx-burst", "floor-burst"))
        self.runs = {n: json.load(open(f"{folder}/{n}.json")) for n in ("alone", "four-loading", "four")}

    def waited(self, name):
        """The share of the time the server's threads were ready to run and waited for a core."""
        p = self.runs[name]["cpu"]["processes"][0]
        return p["waited"] / (p["ran"] + p["waited"] or 1)

    def saves(self):
        return self.phases["editors"]["saves_per_s"]

    def figures(self):
        idle, heavy = self.phases["idle"]["probe"], self.phases["heavy"]["probe"]
        wall = {n: r["wall"] for n, r in self.runs.items()}
        ours, nginx = float(self.burst[0]), float(self.nginx[0])
        probe = lambda k: f"{ratio(heavy[k]['p95'], idle[k]['p95']):.1f}x ({ms(heavy[k]['p95'])} / {ms(idle[k]['p95'])} ms)"
        return {
            "health": probe("health"),
            "jobs": probe("jobs"),
            "saves": f"{self.saves():.1f} saves/s",
            "pss": f"{self.pss['after']} MiB (idle {self.pss['idle']}, busy {self.pss['busy']})",
            "four": f"{wall['four'] / wall['alone']:.2f}x ({wall['four']:.1f} / {wall['alone']:.1f} s)",
            "loading": f"{wall['four-loading'] / wall['alone']:.2f}x ({wall['four-loading']:.1f} s)",
            "burst": f"{ours / nginx:.1f}x ({ours:.1f} / {nginx:.1f} ms, {self.burst[2]} / {self.nginx[2]} failed)",
        }

    def print_phases(self, title):
        print(f"\n{title:8} {'health p50/p95':>16} {'jobs p50/p95':>16} {'lists p50/p95':>16} {'search p50/p95':>16}"
              f" {'saves/s':>8} {'heavy done':>10} {'failed':>6}")
        for name in ("idle", "heavy", "editors", "all"):
            p = self.phases[name]
            cols = [p["probe"]["health"], p["probe"]["jobs"], p["readers"]["list"], p["readers"]["search"]]
            failed = p["probe_failed"] + p["readers_failed"] + p.get("saves_failed", 0) + p.get("heavy_failed", 0)
            print(f"{name:8}" + "".join(f" {ms(c['p50']) + ' / ' + ms(c['p95']):>16}" for c in cols)
                  + f" {p.get('saves_per_s', 0):8.1f} {p.get('heavy_done', 0):10d} {failed:6d}")

    def print_transcribing(self, title):
        # Four at once need four times the work of one alone on four times the cores; where the
        # cores were not free, the ratio says how busy the machine was.
        print(f"\ntranscribing ({title}): the server's CPU time, and the share of the time its threads waited for a core")
        for name, r in self.runs.items():
            print(f"  {name:13} {r['wall']:6.1f} s wall, {r['cpu']['processes'][0]['cpu']:6.1f} s CPU,"
                  f" waited {100 * self.waited(name):3.0f}%; machine idle {100 * r['cpu']['idle']:3.0f}%")


now = Run(sys.argv[1])
before = Run(sys.argv[2]) if len(sys.argv) > 2 else None
if before:
    before.print_phases("before")
now.print_phases("now")

was = before.figures() if before else RECORDED
if before:
    was["saves"] += f" (now {now.saves() / before.saves():.1f}x)" if before.saves() else ""
fig = now.figures()
goals = [
    ("health", "health p95 while 4 heavy requests run", "<= 3x idle"),
    ("jobs", "GET /api/jobs p95 while 4 heavy requests run", "<= 3x idle"),
    ("saves", "saves of 7,000 rows by 8 editors at once", ">= 5x before"),
    ("pss", "PSS a minute after the last job", f"<= idle + 100 MiB ({now.pss['idle'] + 100} MiB)"),
    ("four", "four 60 s recordings at once", "<= 1.3x one alone"),
    ("loading", "  the same with 9 recognisers to load first", ""),
    ("burst", "200 health requests at once, p95", "<= 2x nginx (1 worker)"),
]
print(f"\n{'goal':46} {'target':28} {'now':38} {'before' if before else 'before (as recorded)'}")
for key, name, target in goals:
    print(f"{name:46} {target:28} {fig[key]:38} {was[key]}")

# libsoup's own work per connection, with nothing of the server's: what the server cannot go below.
for title, run in (("before", before), ("now", now)):
    if run:
        floor, nginx = float(run.floor[0]), float(run.nginx[0])
        print(f"  {title:6} a bare libsoup server on one loop (bench/lib/soup-floor.c): p95 {floor:.1f} ms,"
              f" {floor / nginx:.1f}x nginx in the same run")

if before:
    before.print_transcribing("before")
now.print_transcribing("now")
# Twelve recognisers at once each read their own model tables; the machine's shared cache and
# memory may make each of them slower than one alone, however many cores are free.
compute, memory = map(float, open(f"{sys.argv[1]}/side-by-side").read().split())
print(f"  this machine: 12 threads at once take {memory:.2f}x the CPU time each of one alone when each walks"
      f" 16 MB, {compute:.2f}x when they only compute")
if now.waited("four") > 0.1:
    print("  the threads of four at once waited for a core more than a tenth of the time: other work had the")
    print("  machine, and the ratio measures its load more than the server; run again on an idle machine")
