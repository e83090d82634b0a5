"""The soak of bench/soak.sh: mixed traffic, SIGKILLs, a full disk, and a ledger of acknowledged writes.

Workers (threads, each with its own keep-alive connection and its own claimed segment) pick
operations at random. Every write answered 2xx goes into the ledger; after each restart (and
after each full disk) the workers are held, the ledger is checked against the server, and they
go on. A write whose answer was lost with the server may or may not be there: it is no loss.

usage: soak.py SERVER DATA_DIR CLIPS_DIR SECONDS FULL_DISK(yes|no)
"""

import errno
import http.client
import json
import os
import random
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse
import uuid
import zipfile
import io

WORKERS = 6
KILL_EVERY = (20, 50)  # seconds between SIGKILLs, at random
FULL_FOR = 30  # seconds the disk stays full


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Server:
    def __init__(self, binary, data):
        self.binary, self.data, self.port = binary, data, free_port()
        self.proc = None
        self.log = open(os.path.join(os.path.dirname(data), "..", "server.log"), "ab")

    def start(self):
        for _ in range(50):
            self.proc = subprocess.Popen(
                [self.binary, "--listen", f"127.0.0.1:{self.port}", "--data", self.data, "--workers", "2"],
                stdout=subprocess.PIPE, stderr=self.log)
            for line in self.proc.stdout:
                self.log.write(line)
                if line.startswith(b"Listening on"):
                    threading.Thread(target=self._drain, args=(self.proc,), daemon=True).start()
                    return
            self.proc.wait()
            time.sleep(0.2)  # the port not free yet
        raise SystemExit("soak: the server does not start again; see server.log")

    def _drain(self, proc):
        for line in proc.stdout:
            self.log.write(line)

    def kill9(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.c = {}
        self.notes = []
        self.refusals = {}  # "409 POST /api/…/claim" -> how many

    def add(self, key, n=1):
        with self.lock:
            self.c[key] = self.c.get(key, 0) + n

    def note(self, text):
        with self.lock:
            if len(self.notes) < 20:
                self.notes.append(text)

    def refusal(self, kind):
        with self.lock:
            self.refusals[kind] = self.refusals.get(kind, 0) + 1

    def get(self, key):
        return self.c.get(key, 0)


stats = Stats()


def route_of(path):
    """The path with its ids as {id}: what the refusals are counted by."""
    parts = urllib.parse.urlsplit(path).path.split("/")
    return "/".join("{id}" if any(ch.isdigit() for ch in p) and p not in ("api",) else p for p in parts)


class Client:
    def __init__(self, port):
        self.port = port
        self.conn = None

    def call(self, method, path, body=None, headers=None, raw=None):
        """(status, bytes), or (None, None) when no answer came (the server is down)."""
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        h = dict(headers or {})
        if body is not None:
            h["Content-Type"] = "application/json"
        try:
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            self.conn.request(method, path, body=data, headers=h)
            r = self.conn.getresponse()
            out = r.read()
        except (http.client.HTTPException, OSError):
            if self.conn:
                self.conn.close()
            self.conn = None
            stats.add("unanswered")
            return None, None
        stats.add("served")
        if r.status >= 500 and r.status != 507:
            stats.add("5xx")
            stats.note(f"{method} {path.split('?')[0]} -> {r.status} {out[:160]!r}")
        elif r.status == 507:
            stats.add("507")
        elif r.status >= 400:
            stats.add("4xx")
            stats.refusal(f"{r.status} {method} {route_of(path)}")
        if r.getheader("Connection", "").lower() == "close":
            self.conn.close()
            self.conn = None
        return r.status, out


def ok(status):
    return status is not None and 200 <= status < 300


def multipart(field, name, content):
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
            "Content-Type: audio/wav\r\n\r\n").encode() + content + f"\r\n--{boundary}--\r\n".encode()
    return body, {"Content-Type": f"multipart/form-data; boundary={boundary}"}


def whole(name, data):
    """Whether a served file is whole, judged by its kind."""
    if name.endswith(".json"):
        try:
            json.loads(data)
            return True
        except ValueError:
            return False
    if name.endswith(".pdf"):
        return data.startswith(b"%PDF") and b"%%EOF" in data[-64:]
    if name.endswith(".docx"):
        try:
            return zipfile.ZipFile(io.BytesIO(data)).testzip() is None
        except zipfile.BadZipFile:
            return False
    return True


class Ledger:
    """What the server acknowledged."""

    def __init__(self):
        self.lock = threading.Lock()
        self.jobs = set()  # uploaded, not deleted
        self.deleted = set()  # deleted (acknowledged): must stay gone
        self.meetings = {}  # id -> {"title", "attendees": [ids]}
        self.motions = {}  # motion id -> {"meeting", "text", "votes": {attendee: vote} or None}
        self.minutes = []  # (meeting id, filename)
        self.saves = {}  # segment -> {"acked": text or None, "unanswered": [texts sent since, answers lost]}
        self.claims = {}  # segment -> (document, editor)
        self.folders = []  # sub-folders written into the watch folder


ledger = Ledger()


class Soak:
    def __init__(self, server, clips, seconds):
        self.server, self.seconds = server, seconds
        self.clips = [open(os.path.join(clips, f), "rb").read() for f in sorted(os.listdir(clips))]
        self.go = threading.Event()
        self.go.set()
        self.idle = threading.Semaphore(0)
        self.stop = False
        self.document = None
        self.segments = []

    # ---- set-up: an editorial document of one segment per worker, each claimed by its worker
    def setup(self):
        c = Client(self.server.port)
        st, _ = c.call("PUT", "/api/config/watch",
                       {"enabled": True, "editorial_mode": True, "poll_interval": 1, "preserve_video": False})
        assert ok(st), f"watch config refused: {st}"
        infolder = json.loads(c.call("GET", "/api/config/watch")[1])["infolder"]
        self.infolder = infolder
        folder = os.path.join(infolder, "Soak council")
        os.makedirs(folder)
        for i in range(WORKERS):
            with open(os.path.join(folder, f"part-{i:02d}.wav"), "wb") as f:
                f.write(self.clips[i % len(self.clips)])
        deadline = time.time() + 300
        while time.time() < deadline:
            st, body = c.call("GET", "/api/editorial/documents")
            docs = json.loads(body) if ok(st) else []
            docs = docs.get("documents", docs) if isinstance(docs, dict) else docs
            doc = next((d for d in docs if d.get("name") == "Soak council"), None)
            if doc:
                st, body = c.call("GET", f"/api/editorial/documents/{doc['id']}/segments")
                segs = json.loads(body) if ok(st) else []
                if len(segs) == WORKERS and all(s["status"] == "available" for s in segs):
                    self.document = doc["id"]
                    self.segments = [s["id"] for s in segs]
                    break
            time.sleep(0.5)
        assert self.document, "the watch folder's document was not ready in 5 minutes"
        for i, seg in enumerate(self.segments):
            st, _ = c.call("POST", f"/api/editorial/segments/{seg}/claim?editor_name=worker-{i}")
            assert ok(st)
            ledger.claims[seg] = (self.document, f"worker-{i}")
            ledger.saves[seg] = {"acked": None, "unanswered": []}

    # ---- the operations
    def op_upload(self, c, rnd):
        body, h = multipart("file", f"soak-{uuid.uuid4().hex[:8]}.wav", rnd.choice(self.clips))
        st, out = c.call("POST", "/api/jobs", raw=body, headers=h)
        if ok(st):
            with ledger.lock:
                ledger.jobs.add(json.loads(out)["id"])

    def op_delete(self, c, rnd):
        with ledger.lock:
            if len(ledger.jobs) < 20:
                return
            job = rnd.choice(sorted(ledger.jobs))
            ledger.jobs.discard(job)  # gone or not once asked; known once answered
        st, _ = c.call("DELETE", f"/api/jobs/{job}")
        with ledger.lock:
            if ok(st):
                ledger.deleted.add(job)
            elif st == 404:
                stats.add("lost")
                stats.note(f"LOST: job {job}, found missing when deleted")
            elif st is not None:
                ledger.jobs.add(job)

    def op_download(self, c, rnd):
        with ledger.lock:
            job = rnd.choice(sorted(ledger.jobs)) if ledger.jobs else None
        if job:
            self.check_job_files(c, job)

    def op_meeting(self, c, rnd):
        title = f"Soak meeting {uuid.uuid4().hex[:6]}"
        st, out = c.call("POST", "/api/meetings", {"title": title, "body_name": "Soak council"})
        if not ok(st):
            return
        mid = str(json.loads(out)["id"])
        with ledger.lock:
            ledger.meetings[mid] = {"title": title, "attendees": []}
        for name in ("Ann Lee", "Bo Chen", "Cy Diaz"):
            st, out = c.call("POST", f"/api/meetings/{mid}/attendees", {"name": name})
            if ok(st):
                with ledger.lock:
                    ledger.meetings[mid]["attendees"].append(json.loads(out)["id"])

    def a_meeting(self, rnd):
        with ledger.lock:
            full = [m for m, v in ledger.meetings.items() if len(v["attendees"]) == 3]
            return rnd.choice(full) if full else None

    def op_vote(self, c, rnd):
        mid = self.a_meeting(rnd)
        if not mid:
            return
        text = f"Soak motion {uuid.uuid4().hex[:6]}"
        st, out = c.call("POST", f"/api/meetings/{mid}/motions", {"motion_text": text})
        if not ok(st):
            return
        motion = str(json.loads(out)["id"])
        with ledger.lock:
            ledger.motions[motion] = {"meeting": mid, "text": text, "votes": None}
            attendees = list(ledger.meetings[mid]["attendees"])
        votes = {str(a): rnd.choice(["yea", "nay", "abstain"]) for a in attendees}
        st, _ = c.call("POST", f"/api/meetings/{mid}/motions/{motion}/votes/bulk",
                       [{"attendee_id": a, "vote": votes[str(a)]} for a in attendees])
        if ok(st):
            with ledger.lock:
                ledger.motions[motion]["votes"] = votes

    def op_minutes(self, c, rnd):
        mid = self.a_meeting(rnd)
        if not mid:
            return
        fmt = rnd.choice(["pdf", "docx", "txt"])
        st, out = c.call("POST", f"/api/meetings/{mid}/minutes/generate", {"template_type": "summary", "format": fmt})
        if ok(st):
            name = json.loads(out)["filename"]
            with ledger.lock:
                ledger.minutes.append((mid, name))
            self.check_minutes(c, mid, name)

    def op_save(self, c, rnd, worker):
        seg = self.segments[worker]
        text = f"soak save {worker} {uuid.uuid4().hex[:8]}"
        rows = [{"start": 0.1, "end": 1.5, "speaker": "SPEAKER_00", "text": text}]
        st, _ = c.call("POST", f"/api/editorial/segments/{seg}/save-edit",
                       {"editor_name": f"worker-{worker}", "segments": rows})
        if ok(st):
            ledger.saves[seg] = {"acked": text, "unanswered": []}
        elif st is None:  # it may have been stored before the answer was lost
            ledger.saves[seg]["unanswered"].append(text)

    def op_claim(self, c, rnd, worker):
        st, out = c.call("GET", "/api/editorial/documents")
        docs = [d["id"] for d in json.loads(out) if d["id"] != self.document] if ok(st) else []
        if not docs:
            return
        doc = rnd.choice(docs)
        st, out = c.call("GET", f"/api/editorial/documents/{doc}/segments")
        free = [x["id"] for x in json.loads(out) if x["status"] == "available"] if ok(st) else []
        if not free:
            return
        seg, editor = rnd.choice(free), f"claimer-{worker}"
        st, _ = c.call("POST", f"/api/editorial/segments/{seg}/claim?editor_name={editor}")
        if ok(st):
            with ledger.lock:
                ledger.claims[seg] = (doc, editor)

    def op_read(self, c, rnd):
        path = rnd.choice(["/api/search?q=soak", "/api/jobs", "/api/meetings", "/api/editorial/documents",
                           "/api/search?q=council", "/api/health"])
        c.call("GET", path)

    def op_ingest(self, c, rnd):
        if rnd.random() > 0.1:
            return
        name = f"Soak hearing {uuid.uuid4().hex[:6]}"
        folder = os.path.join(self.infolder, name)
        try:
            os.makedirs(folder)
            with open(os.path.join(folder, "part-01.wav"), "wb") as f:
                f.write(rnd.choice(self.clips))
        except OSError:
            return  # the disk is full: nothing was handed over
        with ledger.lock:
            ledger.folders.append(name)

    # ---- checks of what is served
    def check_job_files(self, c, job, held=False):
        """Every output a job's result names is served whole; held (no one deletes meanwhile): and is there."""
        st, out = c.call("GET", f"/api/jobs/{job}/result")
        if not ok(st):
            return 0
        lost = 0
        for name in json.loads(out).get("output_files", {}).values():
            st, data = c.call("GET", f"/api/jobs/{job}/download/{urllib.parse.quote(name)}")
            if held and st == 404:
                lost += 1
                stats.note(f"LOST: {name}, an output of job {job} its result names")
            if ok(st):
                stats.add("files checked")
                if not whole(name, data):
                    stats.add("half-written served")
                    stats.note(f"half-written: job {job} {name}")
        return lost

    def check_minutes(self, c, mid, name):
        st, data = c.call("GET", f"/api/meetings/{mid}/minutes/download/{urllib.parse.quote(name)}")
        if ok(st):
            stats.add("files checked")
            if not whole(name, data):
                stats.add("half-written served")
                stats.note(f"half-written: minutes {mid} {name}")
        return st

    def worker(self, i):
        rnd = random.Random(i)
        c = Client(self.server.port)
        ops = [(self.op_upload, 2), (self.op_delete, 1), (self.op_download, 2), (self.op_meeting, 1),
               (self.op_vote, 3), (self.op_minutes, 1), (self.op_read, 4), (self.op_ingest, 1)]
        choices = [op for op, w in ops for _ in range(w)]
        while not self.stop:
            if not self.go.is_set():
                self.idle.release()
                self.go.wait()
                continue
            r = rnd.random()
            if r < 0.3:
                self.op_save(c, rnd, i)
            elif r < 0.33:
                self.op_claim(c, rnd, i)
            else:
                rnd.choice(choices)(c, rnd)
            time.sleep(rnd.uniform(0.02, 0.1))

    def hold(self):
        self.go.clear()
        for _ in range(WORKERS):
            self.idle.acquire()

    # ---- the check of the ledger
    def verify(self, why):
        self.hold()
        c = Client(self.server.port)
        checked = lost = 0

        def loss(what):
            nonlocal lost
            lost += 1
            stats.note(f"LOST after {why}: {what}")

        def get(path):
            for _ in range(100):
                st, out = c.call("GET", path)
                if st is not None:
                    return st, out
                time.sleep(0.1)
            raise SystemExit("soak: the server stopped answering")

        for job in sorted(ledger.jobs):
            checked += 1
            st, _ = get(f"/api/jobs/{job}")
            if st != 200:
                loss(f"job {job} ({st})")
            else:
                lost += self.check_job_files(c, job, held=True)
        for job in sorted(ledger.deleted):
            checked += 1
            if get(f"/api/jobs/{job}")[0] != 404:
                loss(f"the deletion of job {job}")
        for mid, m in ledger.meetings.items():
            checked += 1
            st, out = get(f"/api/meetings/{mid}")
            if st != 200 or json.loads(out).get("title") != m["title"]:
                loss(f"meeting {mid}")
                continue
            st, out = get(f"/api/meetings/{mid}/attendees")
            have = {str(a["id"]) for a in json.loads(out)} if st == 200 else set()
            for a in m["attendees"]:
                checked += 1
                if str(a) not in have:
                    loss(f"attendee {a} of meeting {mid}")
        by_meeting = {}
        for motion, m in ledger.motions.items():
            if m["meeting"] not in by_meeting:
                st, out = get(f"/api/meetings/{m['meeting']}/motions")
                by_meeting[m["meeting"]] = {str(x["id"]): x for x in json.loads(out)} if st == 200 else {}
            checked += 1
            if by_meeting[m["meeting"]].get(motion, {}).get("motion_text") != m["text"]:
                loss(f"motion {motion}")
                continue
            if m["votes"] is not None:
                checked += 1
                st, out = get(f"/api/meetings/{m['meeting']}/motions/{motion}/votes")
                cast = {str(v["attendee_id"]): v["vote"] for v in json.loads(out)} if st == 200 else {}
                if cast != m["votes"]:
                    loss(f"the votes on motion {motion}: {cast} for {m['votes']}")
        for mid, name in ledger.minutes:
            checked += 1
            if self.check_minutes(c, mid, name) != 200:
                loss(f"minutes {name} of meeting {mid}")
        segs = {}
        for doc in {d for d, _ in ledger.claims.values()}:
            st, out = get(f"/api/editorial/documents/{doc}/segments")
            segs.update({s["id"]: s for s in json.loads(out)} if st == 200 else {})
        for seg, (doc, editor) in ledger.claims.items():
            checked += 1
            if segs.get(seg, {}).get("claimed_by") != editor:
                loss(f"the claim of segment {seg} by {editor}")
            save = ledger.saves.get(seg)
            if save is None or (save["acked"] is None and not save["unanswered"]):
                continue
            checked += 1
            rows = segs.get(seg, {}).get("transcript_segments") or [{}]
            text = rows[0].get("text")
            if text != save["acked"] and text not in save["unanswered"]:
                loss(f"the save of segment {seg}: {text!r} for {save['acked']!r}")
            else:
                ledger.saves[seg] = {"acked": text, "unanswered": []}
        stats.add("writes checked", checked)
        stats.add("lost", lost)
        stats.add("checks")
        self.go.set()

    def integrity(self):
        db = sqlite3.connect(f"file:{self.server.data}/quorvane.db?mode=ro", uri=True)
        answer = db.execute("PRAGMA integrity_check").fetchone()[0]
        db.close()
        stats.add("integrity checks")
        if answer != "ok":
            stats.add("integrity failures")
            stats.note(f"integrity_check: {answer}")

    def fill(self):
        """Fills the data folder's disk; the filler's path."""
        path = os.path.join(os.path.dirname(self.server.data), "filler")
        chunk = b"\0" * (1 << 20)
        with open(path, "ab") as f:
            try:
                while True:
                    f.write(chunk)
                    f.flush()
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
        return path

    def kill_and_restart(self):
        self.server.kill9()
        stats.add("kills")
        self.integrity()
        self.server.start()

    def run(self, full_disk):
        threads = [threading.Thread(target=self.worker, args=(i,), daemon=True) for i in range(WORKERS)]
        for t in threads:
            t.start()
        rnd = random.Random(99)
        start = time.time()
        end = start + self.seconds
        fulls = [start + self.seconds * f for f in (0.3, 0.7)] if full_disk else []
        next_kill = start + rnd.uniform(*KILL_EVERY)
        while time.time() < end:
            now = time.time()
            if fulls and now >= fulls[0]:
                fulls.pop(0)
                filler = self.fill()
                stats.add("full disks")
                time.sleep(FULL_FOR / 2)
                self.kill_and_restart()  # and it starts on a full disk
                self.verify("a restart on a full disk")
                time.sleep(FULL_FOR / 2)
                os.remove(filler)
                self.verify("the disk freed")
                next_kill = time.time() + rnd.uniform(*KILL_EVERY)
            elif now >= next_kill:
                self.kill_and_restart()
                self.verify("a SIGKILL")
                next_kill = time.time() + rnd.uniform(*KILL_EVERY)
            time.sleep(0.2)
        self.verify("the end")
        self.stop = True
        self.go.set()
        for t in threads:
            t.join(timeout=120)
        # Folders handed to the watch folder became documents (pending segments resume after restarts).
        c = Client(self.server.port)
        deadline = time.time() + 120
        made = 0
        while time.time() < deadline:
            st, out = c.call("GET", "/api/editorial/documents")
            docs = json.loads(out) if ok(st) else []
            names = {d.get("name") for d in docs}
            made = sum(1 for f in ledger.folders if f in names)
            if made == len(ledger.folders):
                break
            time.sleep(1)
        self.server.stop()
        self.integrity()
        return made


def main():
    binary, data, clips, seconds, full = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "yes"
    server = Server(binary, data)
    server.start()
    soak = Soak(server, clips, seconds)
    soak.setup()
    began = time.time()
    made = soak.run(full)
    c = stats.c
    print(f"soak: {time.time() - began:.0f} s of mixed traffic with {WORKERS} clients")
    two = c.get('served', 0) - c.get('4xx', 0) - c.get('507', 0) - c.get('5xx', 0)
    print(f"requests served: {c.get('served', 0)} (2xx: {two}, 4xx: {c.get('4xx', 0)}, "
          f"507 on a full disk: {c.get('507', 0)}, other 5xx: {c.get('5xx', 0)}; "
          f"unanswered while the server was down: {c.get('unanswered', 0)})")
    print(f"faults survived: {c.get('kills', 0)} SIGKILLs and restarts, {c.get('full disks', 0)} full disks"
          + ("" if full else " (skipped: no tmpfs)"))
    print(f"acknowledged writes checked: {c.get('writes checked', 0)} over {c.get('checks', 0)} checks; "
          f"lost: {c.get('lost', 0)}")
    print(f"served files checked whole: {c.get('files checked', 0)}; half-written: {c.get('half-written served', 0)}; "
          f"integrity_check failures: {c.get('integrity failures', 0)} of {c.get('integrity checks', 0)}")
    print(f"watch-folder ingests that became documents: {made} of {len(ledger.folders)}")
    top = sorted(stats.refusals.items(), key=lambda kv: -kv[1])[:6]
    print("most frequent 4xx: " + "; ".join(f"{kind}: {n}" for kind, n in top))
    for n in stats.notes:
        print("  " + n)
    bad = c.get("lost", 0) or c.get("half-written served", 0) or c.get("integrity failures", 0) or c.get("5xx", 0)
    sys.exit(1 if bad or made != len(ledger.folders) else 0)


if __name__ == "__main__":
    main()
