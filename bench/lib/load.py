"""Several users of one reference server at once, for bench/server-load.sh.

Each role runs in a process of its own, so one role's work never delays another's clock:
  probe    GET /api/health and GET /api/jobs, each over and over on a client of its own, timing each;
  readers  M clients listing documents and meetings and searching;
  editors  N clients each saving its own claimed segment over and over, ten rows corrected each time;
  heavy    K clients each repeating one heavy request (minutes PDF, merge, re-index).
A phase runs a chosen set of roles for a fixed time and reports what each measured.

usage: load.py URL FIXTURE_JSON ROWS_JSON MEETING_ID SECONDS EDITORS READERS
prints one JSON object per phase.
"""

import http.client
import json
import multiprocessing as mp
import random
import sys
import threading
import time
import urllib.parse


def connect(url):
    u = urllib.parse.urlsplit(url)
    return http.client.HTTPConnection(u.hostname, u.port, timeout=120)


class Client:
    """One keep-alive connection, opened again when the server closes it."""

    def __init__(self, url):
        self.url = url
        self.conn = connect(url)

    def call(self, method, path, body=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        for attempt in (0, 1):
            try:
                t = time.perf_counter()
                self.conn.request(method, path, body=body, headers=headers)
                r = self.conn.getresponse()
                data = r.read()
                return r.status, data, (time.perf_counter() - t) * 1000
            except (http.client.HTTPException, OSError):
                self.conn.close()
                self.conn = connect(self.url)
                if attempt:
                    raise


def percentile(values, p):
    if not values:
        return None
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def summary(values):
    return {"n": len(values), "p50": percentile(values, 50), "p95": percentile(values, 95)}


def until(deadline):
    while time.time() < deadline:
        yield


def probe(url, start, deadline, out):
    # Each path on a client of its own, so that one held up leaves the other's samples coming.
    paths = (("health", "/api/health"), ("jobs", "/api/jobs"))

    def work(i):
        name, path = paths[i]
        c, times, failed = Client(url), [], 0
        time.sleep(max(0, start - time.time()))
        for _ in until(deadline):
            status, _, ms = c.call("GET", path)
            if status == 200:
                times.append(ms)
            else:
                failed += 1
            time.sleep(0.005)  # a client that asks often, not one that floods
        return times, failed

    results = in_threads(len(paths), work)
    out.put(
        {
            "probe": {name: summary(times) for (name, _), (times, _) in zip(paths, results)},
            "probe_failed": sum(f for _, f in results),
        }
    )


def in_threads(count, work):
    results = [None] * count
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, work(i))) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


def readers(url, count, words, start, deadline, out):
    paths = ["/api/editorial/documents", "/api/meetings"]

    def work(i):
        c, rng, times, failed = Client(url), random.Random(i), {"list": [], "search": []}, 0
        time.sleep(max(0, start - time.time()))
        for _ in until(deadline):
            if rng.random() < 0.5:
                kind, path = "list", rng.choice(paths)
            else:
                kind, path = "search", "/api/search?" + urllib.parse.urlencode({"q": rng.choice(words)})
            status, _, ms = c.call("GET", path)
            if status == 200:
                times[kind].append(ms)
            else:
                failed += 1
        return times, failed

    results = in_threads(count, work)
    merged = {"list": [], "search": []}
    for times, _ in results:
        for k in merged:
            merged[k] += times[k]
    out.put({"readers": {k: summary(v) for k, v in merged.items()}, "readers_failed": sum(f for _, f in results)})


def editors(url, segments, rows, start, deadline, out):
    def variant(editor, k):
        # Each save corrects ten rows of the segment, others than the save before did.
        fixed = [dict(r) for r in rows]
        for j in range(10):
            at = (k * 10 + j) * 97 % len(fixed)
            fixed[at]["text"] = fixed[at]["text"].rstrip(".") + f" (corrected {k})."
        return json.dumps({"editor_name": editor, "segments": fixed}).encode()

    def work(i):
        seg = segments[i]
        bodies = [variant(seg["editor"], k) for k in range(4)]
        c, saves, failed, times = Client(url), 0, 0, []
        time.sleep(max(0, start - time.time()))
        for _ in until(deadline):
            body = bodies[saves % len(bodies)]
            status, data, ms = c.call("POST", f"/api/editorial/segments/{seg['id']}/save-edit", body)
            if status == 200:
                saves += 1
                times.append(ms)
            else:
                failed += 1
                print(f"save: {status} {data[:200]!r}", file=sys.stderr)
        return saves, failed, times

    results = in_threads(len(segments), work)
    seconds = deadline - start
    out.put(
        {
            "saves": sum(r[0] for r in results),
            "saves_per_s": sum(r[0] for r in results) / seconds,
            "save_ms": summary([t for r in results for t in r[2]]),
            "saves_failed": sum(r[1] for r in results),
        }
    )


def heavy(url, meeting, documents, kinds, start, deadline, out):
    lock = threading.Lock()
    todo = list(documents)

    def next_document():
        with lock:
            return todo.pop(0) if todo else None

    def work(i):
        c, kind, done, failed, times = Client(url), kinds[i], 0, 0, []
        time.sleep(max(0, start - time.time()))
        for _ in until(deadline):
            doc = next_document() if kind == "merge" else None
            if kind == "merge" and doc is None:
                kind = "minutes"  # no document left to merge
            if kind == "minutes":
                body = json.dumps({"template_type": "verbatim", "format": "pdf"}).encode()
                status, data, ms = c.call("POST", f"/api/meetings/{meeting}/minutes/generate", body)
            elif kind == "reindex":
                status, data, ms = c.call("POST", "/api/search/reindex")
            else:
                status, data, ms = c.call("POST", f"/api/editorial/documents/{doc}/merge")
            if status == 200:
                done += 1
                times.append(ms)
            else:
                failed += 1
                print(f"{kind}: {status} {data[:200]!r}", file=sys.stderr)
        return done, failed, times

    results = in_threads(len(kinds), work)
    out.put(
        {
            "heavy_done": sum(r[0] for r in results),
            "heavy_ms": summary([t for r in results for t in r[2]]),
            "heavy_failed": sum(r[1] for r in results),
        }
    )


def phase(roles, seconds):
    out = mp.Queue()
    start = time.time() + 0.5  # every process ready before the clock starts
    deadline = start + seconds
    procs = [mp.Process(target=f, args=(*args, start, deadline, out)) for f, args in roles]
    for p in procs:
        p.start()
    result = {}
    for _ in procs:
        result.update(out.get())
    for p in procs:
        p.join()
    return result


def main():
    url, fixture_file, rows_file, meeting, seconds, n_editors, n_readers = sys.argv[1:8]
    seconds, n_editors, n_readers = float(seconds), int(n_editors), int(n_readers)
    fixture = json.load(open(fixture_file))
    rows = json.load(open(rows_file))
    words = sorted({w.strip(".,").lower() for r in rows[:500] for w in r["text"].split() if len(w) > 4})[:200]
    docs = fixture["merge_documents"]
    kinds = ["minutes", "minutes", "merge", "reindex"]
    p = (probe, (url,))
    r = (readers, (url, n_readers, words))
    e = (editors, (url, fixture["segments"][:n_editors], rows))
    # Each merging phase has documents of its own: a document merges once.
    h1 = (heavy, (url, meeting, docs[: len(docs) // 2], kinds))
    h2 = (heavy, (url, meeting, docs[len(docs) // 2 :], kinds))
    for name, roles in (("idle", [p, r]), ("heavy", [p, r, h1]), ("editors", [p, r, e]), ("all", [p, r, e, h2])):
        print(json.dumps({"phase": name, **phase(roles, seconds)}), flush=True)


if __name__ == "__main__":
    main()
