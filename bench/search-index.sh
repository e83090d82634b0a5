#!/usr/bin/env bash
# The full-text index at scale: 100,000 utterances (about 1,000 hours of meetings) made from real
# recognised text with variation (its words, mixed with words of the recogniser's dictionary
# drawn by a Zipf law, as a meeting's vocabulary is), indexed by the server's own rebuild; then the p50/p95 latency of
# typical queries, with and without filters, through the server's /api/search, beside the same
# queries as a plain LIKE scan of the same rows (in-process, so the scan pays no HTTP at all).
# usage: bench/search-index.sh <build dir> [utterances] [requests per query]
set -euo pipefail
BUILD=$(realpath "${1:?usage: search-index.sh <build dir> [utterances] [requests]}")
ROWS=${2:-100000}
REQUESTS=${3:-100}
SERVER=$BUILD/server/quorvane-server
[[ -x $SERVER ]] || { echo "search-index: $SERVER is missing; build first (make build)" >&2; exit 1; }
TEXT=/usr/share/pocketsphinx/test/data/librivox/test-lm.match
DICT=/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict
[[ -r $TEXT && -r $DICT ]] || { echo "search-index: $TEXT or $DICT is missing (pocketsphinx-testdata, pocketsphinx-en-us)" >&2; exit 1; }

source "$(dirname "$0")/lib/server.bash"
start_server "$WORK/data"
stop_server

python3 - "$WORK/data/quorvane.db" "$ROWS" "$TEXT" "$DICT" <<'PY'
import itertools, json, random, re, sqlite3, sys, uuid
db_path, total, text_file, dict_file = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
words = []
for line in open(text_file):
    words += re.sub(r"\(.*\)", "", line).split()
rng = random.Random(7)
vocabulary = [w for w in (line.split()[0] for line in open(dict_file)) if w.isalpha()]
rng.shuffle(vocabulary)
vocabulary = words + "budget library council motion zoning parks bridge water police school traffic housing".split() + vocabulary[:30000]
weights = list(itertools.accumulate(1 / (rank + 1) for rank in range(len(vocabulary))))
db = sqlite3.connect(db_path)
per_segment, per_document = 10, 100
documents = max(1, total // per_document)
now = "2026-12-01T10:00:00Z"
for d in range(documents):
    doc = str(uuid.uuid4())
    db.execute("INSERT INTO editorial_documents (id, name, folder, status, created_at, updated_at) VALUES (?,?,?,?,?,?)",
               (doc, f"Meeting {d}", f"folder-{d}", "review", now, now))
    day = f"{2020 + d % 6}-{1 + d % 12:02d}-{1 + d % 28:02d}T18:00:00"
    db.execute("INSERT INTO meetings (title, meeting_type, status, is_public, scheduled_start, document_id, created_at, updated_at)"
               " VALUES (?,?,?,?,?,?,?,?)", (f"Meeting {d}", ["regular", "committee", "hearing"][d % 3], "draft", 0, day, doc, now, now))
    for k in range(per_document // per_segment):
        rows = []
        for r in range(per_segment):
            n = rng.randint(6, 18)
            start = r * 30.0
            text = " ".join(rng.choices(vocabulary, cum_weights=weights, k=n))
            rows.append({"start": start, "end": start + 25, "speaker": f"SPEAKER_{rng.randint(0, 7):02d}", "text": text})
        db.execute("INSERT INTO editorial_segments (id, document_id, segment_index, original_filename, source_path, source_size,"
                   " source_mtime, status, duration, transcript, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                   (str(uuid.uuid4()), doc, k, f"part-{k}.wav", "/none", 1, 1, "available", 300.0, json.dumps(rows), now, now))
db.commit()
PY

start_server "$WORK/data"
python3 - "$URL" "$WORK/data/quorvane.db" "$REQUESTS" <<'PY'
import json, os, sqlite3, statistics, sys, time, urllib.parse, urllib.request
url, db_path, requests = sys.argv[1], sys.argv[2], int(sys.argv[3])
t = time.perf_counter()
answer = json.load(urllib.request.urlopen(urllib.request.Request(url + "/api/search/reindex", method="POST"), timeout=600))
index_s = time.perf_counter() - t
size = sum(os.path.getsize(db_path + s) for s in ("", "-wal") if os.path.exists(db_path + s))
print(f"indexed {answer['utterances']} utterances of {answer['documents']} documents in {index_s:.1f} s; database {size / 2**20:.0f} MiB")

queries = [
    ("one word", {"q": "respectable"}, None),
    ("two words", {"q": "cold hearted"}, None),
    ("rare word", {"q": "zoning"}, None),
    ("common word", {"q": "the"}, None),
    ("word + speaker", {"q": "respectable", "speaker": "SPEAKER_03"}, "speaker = 'SPEAKER_03'"),
    ("word + speaker + dates", {"q": "budget", "speaker": "SPEAKER_01", "date_from": "2022-01-01", "date_to": "2023-12-31"},
     "speaker = 'SPEAKER_01' AND day BETWEEN '2022-01-01' AND '2023-12-31'"),
    ("word + category", {"q": "library", "category": "committee"}, "category = 'committee'"),
]
def pct(samples):
    samples = sorted(samples)
    return statistics.median(samples), samples[max(0, int(len(samples) * 0.95) - 1)]
db = sqlite3.connect(db_path)
docs = """WITH docs AS (SELECT d.id AS id, MIN(m.meeting_type) AS category,
  substr(COALESCE(MIN(m.scheduled_start), d.created_at), 1, 10) AS day
  FROM editorial_documents d LEFT JOIN meetings m ON m.document_id = d.id GROUP BY d.id)"""
print(f"{'query':26} {'index p50':>10} {'index p95':>10} {'LIKE p50':>10} {'LIKE p95':>10} {'ratio p95':>10}")
for name, params, where in queries:
    q = url + "/api/search?" + urllib.parse.urlencode({**params, "limit": 50})
    fts = []
    for _ in range(requests):
        t = time.perf_counter()
        urllib.request.urlopen(q, timeout=30).read()
        fts.append((time.perf_counter() - t) * 1000)
    like_words = " AND ".join("r.text LIKE ?" for _ in params["q"].split())
    sql = f"{docs} SELECT COUNT(*) FROM search_rows r JOIN docs ON docs.id = r.document_id WHERE {like_words}" + (f" AND {where}" if where else "")
    page = sql.replace("SELECT COUNT(*)", "SELECT r.*").replace(" WHERE", " WHERE") + " LIMIT 50"
    args = [f"%{w}%" for w in params["q"].split()]
    scan = []
    for _ in range(max(5, requests // 10)):
        t = time.perf_counter()
        db.execute(sql, args).fetchone()
        db.execute(page, args).fetchall()
        scan.append((time.perf_counter() - t) * 1000)
    (f50, f95), (l50, l95) = pct(fts), pct(scan)
    print(f"{name:26} {f50:8.1f}ms {f95:8.1f}ms {l50:8.1f}ms {l95:8.1f}ms {l95 / f95:9.1f}x")
PY
stop_server
