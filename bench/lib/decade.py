"""Measurements of bench/decade.sh against one running server, and the report that sets the figures
of two builds side by side with the goals.

usage: decade.py archive URL LABEL | search URL DB | list MEETINGS_URL JOBS_URL
       | save URL FIXTURE_JSON | during URL | report AFTER.json [BEFORE.json]
Each measurement prints one JSON object of figures (ms); report reads lines of them.
"""
import http.client
import json
import sqlite3
import statistics
import sys
import time
import urllib.parse

RUNS = 40
BUDGET_S = 8  # a slow path is measured fewer times (at least MIN_RUNS), so a run ends
MIN_RUNS = 3


class Client:
    """One kept-alive connection, as a browser holds one."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.conn = http.client.HTTPConnection(self.host, self.port, timeout=600)

    def get(self, path, headers=None, body=None, method="GET"):
        try:
            self.conn.request(method, path, body=body, headers=headers or {})
            r = self.conn.getresponse()
        except (http.client.HTTPException, OSError):
            self.conn.close()
            self.conn = http.client.HTTPConnection(self.host, self.port, timeout=600)
            self.conn.request(method, path, body=body, headers=headers or {})
            r = self.conn.getresponse()
        data = r.read()
        return r.status, dict(r.getheaders()), data

    def timed(self, path, runs=RUNS, **kw):
        took = []
        began = time.perf_counter()
        for i in range(runs):
            if i >= MIN_RUNS and time.perf_counter() - began > BUDGET_S:
                break
            t = time.perf_counter()
            status, _, data = self.get(path, **kw)
            took.append((time.perf_counter() - t) * 1000)
            if status >= 400:
                raise SystemExit(f"{path}: {status} {data[:200]!r}")
        return took, data


def p50_p95(samples):
    s = sorted(samples)
    return round(statistics.median(s), 2), round(s[max(0, int(len(s) * 0.95 + 0.5) - 1)], 2)


def query(path, params):
    return path + "?" + urllib.parse.urlencode(params)


ARCHIVE_QUERIES = [
    ("common word", {"q": "council"}),
    ("word in most rows", {"q": "but"}),
    ("rare word", {"q": "abdicating"}),
    ("word with no hit", {"q": "xyzzy"}),
    ("two words", {"q": "water police"}),
    ("word + body", {"q": "zoning", "body_name": "Planning Commission"}),
    ("word + dates", {"q": "budget", "date_from": "2020-01-01", "date_to": "2020-12-31"}),
]

SEARCH_QUERIES = [
    ("one word", {"q": "respectable"}, None),
    ("two words", {"q": "cold hearted"}, None),
    ("rare word", {"q": "abdicating"}, None),
    ("common word", {"q": "council"}, None),
    ("word + speaker", {"q": "respectable", "speaker": "Maria Alvarez"}, ("speaker = ?", ["Maria Alvarez"])),
    ("word + speaker + dates", {"q": "budget", "speaker": "Jonas Berg", "date_from": "2019-01-01",
                                "date_to": "2020-12-31"},
     ("speaker = ? AND day BETWEEN ? AND ?", ["Jonas Berg", "2019-01-01", "2020-12-31"])),
    ("word + category", {"q": "library", "category": "committee"}, ("category = ?", ["committee"])),
]
# Not in the mix: a word said in most rows, and what the mix says of typing.
EXTRA_QUERIES = [("word in most rows", {"q": "but"}), ("councils (stemmed)", {"q": "councils"})]
TYPED = "budget hearing"


def archive(url, label):
    c = Client(url)
    out = {}
    for name, params in ARCHIVE_QUERIES:
        took, _ = c.timed(query("/api/archive/search", params))
        out[f"archive {label} {name}"] = p50_p95(took)
    return out


def like_scan(db_path, where):
    """The same rows scanned with LIKE: each word anywhere in the text, with the query's filters."""
    db = sqlite3.connect(f"file:{db_path}?mode=ro", uri=True)
    columns = [r[1] for r in db.execute("PRAGMA table_info(search_rows)")]
    # Rows name their document, or carry its number in the high bits of their id; either way the
    # documents' category and day are worked out once, not for each row.
    if "document_id" in columns:
        docs = "SELECT d.id AS key, d.id AS id, d.created_at AS created FROM editorial_documents d"
        key = "r.document_id"
    else:
        docs = ("SELECT 2147483647 - sd.doc_no AS key, d.id AS id, d.created_at AS created FROM search_documents sd"
                " JOIN editorial_documents d ON d.id = sd.document_id")
        key = "(r.id >> 32)"
    base = f"""WITH docs AS MATERIALIZED (SELECT x.key AS key,
      (SELECT MIN(meeting_type) FROM meetings m WHERE m.document_id = x.id) AS category,
      substr(COALESCE((SELECT MIN(scheduled_start) FROM meetings m WHERE m.document_id = x.id), x.created), 1, 10)
      AS day FROM ({docs}) x)
      SELECT COUNT(*) FROM search_rows r JOIN docs ON docs.key = {key} WHERE """

    def run(words, filters):
        clause = " AND ".join("r.text LIKE ?" for _ in words)
        args = [f"%{w}%" for w in words]
        if filters:
            clause += " AND " + filters[0]
            args += filters[1]
        t = time.perf_counter()
        db.execute(base + clause, args).fetchone()
        db.execute(base.replace("SELECT COUNT(*)", "SELECT r.*") + clause + " LIMIT 50", args).fetchall()
        return (time.perf_counter() - t) * 1000

    return run


def search(url, db_path):
    c = Client(url)
    scan = like_scan(db_path, None)
    out = {}
    mix = []
    for name, params, filters in SEARCH_QUERIES:
        took, data = c.timed(query("/api/search", {**params, "limit": 50}))
        mix += took
        like = [scan(params["q"].split(), filters)]  # seconds each: once is enough to compare
        out[f"search {name}"] = p50_p95(took) + (round(statistics.median(like), 1), json.loads(data)["total"])
    out["search mix"] = p50_p95(mix)
    for name, params in EXTRA_QUERIES:
        took, data = c.timed(query("/api/search", {**params, "limit": 50}))
        out[f"search {name}"] = p50_p95(took) + (None, json.loads(data)["total"])
    typed = []
    found = []
    for _ in range(2):
        for i in range(1, len(TYPED) + 1):
            took, data = c.timed(query("/api/search", {"q": TYPED[:i], "limit": 50}), runs=1)
            typed += took
            found.append(json.loads(data)["total"] > 0)
    out["search as typed"] = p50_p95(typed) + (None, sum(found[: len(TYPED)]))
    return out


def meetings_list(meetings_url, jobs_url):
    out = {}
    for name, url, path in [("meetings", meetings_url, "/api/meetings"), ("meetings page", meetings_url,
                                                                          "/api/meetings?limit=100&offset=0"),
                            ("jobs", jobs_url, "/api/jobs")]:
        c = Client(url)
        took, data = c.timed(path, runs=100)
        status, headers, _ = c.get(path)
        tag = {k.lower(): v for k, v in headers.items()}.get("etag")
        unchanged = c.get(path, headers={"If-None-Match": tag})[0] if tag else 200
        items = json.loads(data)
        out[f"list {name}"] = p50_p95(took) + (len(items), unchanged)
    return out


def save(url, fixture_json):
    c = Client(url)
    editing = json.load(open(fixture_json))["editing"]
    out = {}
    for n in ("2", "40"):
        seg, editor = editing[n]["segment_id"], editing[n]["editor"]
        who = urllib.parse.urlencode({"editor_name": editor})
        _, _, data = c.get(f"/api/editorial/segments/{seg}/start-review?{who}", method="POST")
        rows = json.loads(data)["segment"]["transcript_segments"]
        took = []
        began = time.perf_counter()
        for i in range(RUNS):
            if i >= MIN_RUNS and time.perf_counter() - began > BUDGET_S:
                break
            rows[i % len(rows)]["text"] += " corrected"
            body = json.dumps({"editor_name": editor, "segments": rows})
            t = time.perf_counter()
            status, _, answer = c.get(f"/api/editorial/segments/{seg}/save-edit", method="POST", body=body,
                                      headers={"Content-Type": "application/json"})
            took.append((time.perf_counter() - t) * 1000)
            if status != 200:
                raise SystemExit(f"save: {status} {answer[:200]!r}")
        out[f"save {n} segments"] = p50_p95(took) + (len(rows),)
    return out


def during(url):
    """Searches while the server indexes in the background: each answered, and how fast."""
    c = Client(url)
    took = []
    answered = 0
    t0 = time.perf_counter()
    while True:
        t = time.perf_counter()
        status, _, data = c.get(query("/api/search", {"q": "council", "limit": 50}))
        took.append((time.perf_counter() - t) * 1000)
        answered += status == 200
        if status == 200 and not json.loads(data).get("indexing"):
            break
        time.sleep(0.2)
    return {"start indexed after": round((time.perf_counter() - t0) * 1000), "start searches during index":
            p50_p95(took) + (answered, len(took))}


GOALS = [
    # (figure key, index into it, goal text, check)
    ("start listening", 0, "<= 1000 ms", lambda v, f: v <= 1000),
    ("archive 1000 p95", 0, "<= 50 ms", lambda v, f: v <= 50),
    ("archive growth", 0, "<= 1.5x (100 -> 1,000)", lambda v, f: v <= 1.5),
    ("list ratio", 0, "<= 2x the job list", lambda v, f: v <= 2),
    ("list meetings", 3, "304 when unchanged", lambda v, f: v == 304),
    ("page first rows", 0, "<= 300 ms", lambda v, f: v <= 300),
    ("page keystroke", 0, "<= 16 ms", lambda v, f: v <= 16),
    ("save ratio", 0, "<= 1.5x (2 -> 40 segments)", lambda v, f: v <= 1.5),
    ("search mix", 1, "p95 <= 30 ms", lambda v, f: v <= 30),
    ("search vs LIKE", 0, ">= 10x each query", lambda v, f: v >= 10),
    ("minutes pdf", 0, "<= 300 ms", lambda v, f: v <= 300),
]


def derive(f):
    """The figures the goals read, from the measured ones."""
    def get(key, i):
        v = f.get(key)
        return v[i] if isinstance(v, (list, tuple)) else v
    if "archive 1000 common word" in f:
        p95s = {size: max(v[1] for k, v in f.items() if k.startswith(f"archive {size} ")) for size in (100, 1000)}
        f["archive 1000 p95"] = [p95s[1000]]
        f["archive growth"] = [round(p95s[1000] / max(p95s[100], 0.01), 2)]
    if "list meetings" in f and "list jobs" in f:
        f["list ratio"] = [round(get("list meetings", 1) / max(get("list jobs", 1), 0.01), 2)]
    if "save 2 segments" in f:
        f["save ratio"] = [round(get("save 40 segments", 0) / max(get("save 2 segments", 0), 0.01), 2)]
    ratios = [v[2] / max(v[1], 0.01) for k, v in f.items()
              if k.startswith("search ") and isinstance(v, (list, tuple)) and len(v) == 4 and v[2]]
    if ratios:
        f["search vs LIKE"] = [round(min(ratios), 1)]
    return f


def load(path):
    figures = {}
    for line in open(path):
        if line.strip():
            figures.update(json.loads(line))
    return derive(figures)


def show(v):
    if v is None:
        return "-"
    if isinstance(v, (list, tuple)):
        return " / ".join(show(x) for x in v)
    return f"{v:g}" if isinstance(v, float) else str(v)


def report(after_path, before_path=None):
    after = load(after_path)
    before = load(before_path) if before_path else {}
    print(f"\n{'goal':28} {'target':28} {'now':>12} {'before':>12}")
    for key, i, text, ok in GOALS:
        now = after.get(key)
        value = now[i] if isinstance(now, (list, tuple)) else now
        was = before.get(key)
        was_value = was[i] if isinstance(was, (list, tuple)) else was
        mark = "" if value is None else ("  met" if ok(value, after) else "  MISSED")
        print(f"{key:28} {text:28} {show(value):>12} {show(was_value):>12}{mark}")
    print(f"\n{'figure (ms: p50 / p95 …)':44} {'now':>34} {'before':>34}")
    for key in sorted(set(after) | set(before)):
        if key in {g[0] for g in GOALS}:
            continue
        print(f"{key:44} {show(after.get(key)):>34} {show(before.get(key)):>34}")


if __name__ == "__main__":
    what, args = sys.argv[1], sys.argv[2:]
    if what == "report":
        report(*args)
    else:
        print(json.dumps({"archive": archive, "search": search, "list": meetings_list, "save": save,
                          "during": during}[what](*args)))
