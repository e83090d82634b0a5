# The measure of bench/speaker-cast.sh: makes the meeting, runs it through each server given and
# prints the figures beside the goals.
# usage: speaker-cast.py WORK BEFORE_SERVER NOW_SERVER (SPEAKER_CAST_ROWS=now or =before lists
# that server's rows with who really spoke in each)
import itertools
import json
import os
import shutil
import subprocess
import sys
import time
import urllib.request
import uuid

WORK, BEFORE, NOW = sys.argv[1:4]

VOICES = {"A": ("en-us+m3", 40), "B": ("en-us+f4", 60), "C": ("en-gb+m1", 65), "D": ("en-us+f2", 35)}
ENROLLED = {"A": "Alice Archer", "C": "Carl Cole"}
SENTENCES = [
    "The committee will now come to order and the clerk will call the roll.",
    "I move that we approve the minutes of the last meeting as distributed.",
    "The budget for the coming year includes new funding for the public library.",
    "Residents have raised concerns about traffic on the main road near the school.",
    "We should hear from the planning department before we take a vote on this item.",
    "Thank you all for coming tonight, we have a full agenda ahead of us.",
    "The motion is seconded, is there any discussion on the floor.",
    "I would like to ask the treasurer about the cost of the new bridge.",
    "The water department reports that repairs will finish by the end of the month.",
    "Several parents wrote to us about the crossing guard on the corner.",
    "Let the record show that the vote was five in favour and two against.",
    "We will take a short recess and return in ten minutes.",
    "The zoning board has asked for more time to review the application.",
    "Our parks need new benches and better lighting along the river path.",
    "Can staff tell us how many permits were issued in the last quarter.",
    "The police chief will present the annual report at our next meeting.",
    "I am concerned that the housing plan does not go far enough.",
    "Public comment is limited to three minutes for each speaker.",
    "The library will open on Sundays starting in the spring.",
    "Is there a motion to adjourn the meeting for this evening.",
]
# Words the enrolment recordings say: none of the meeting's sentences.
ENROLMENT = [
    "Good evening, my name is on the list of speakers for tonight.",
    "I have lived in this town for many years and I care about its future.",
    "Please let me finish my point before we move on to the next question.",
]
# Who speaks in turn in each of the six parts; the odd parts pause between turns, the even ones not.
ORDERS = ["ABCA", "BADCB", "CDAB", "DBCAD", "ACBD", "BDAC"]
GOALS = {"rows": 0.95, "named": 0.90, "changes": 0.90}


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def seconds(path):
    return float(subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout)


def speak(who, text, path):
    voice, pitch = VOICES[who]
    raw = path + ".raw.wav"
    run("espeak-ng", "-v", voice, "-p", str(pitch), "-w", raw, text)
    # Trimmed of espeak-ng's own silence at both ends, so that turns without a pause really meet.
    run("sox", raw, "-r", "16000", path, "silence", "1", "0.01", "1%", "reverse", "silence", "1", "0.01", "1%", "reverse")
    os.remove(raw)


def make_meeting(out):
    os.makedirs(out, exist_ok=True)
    pause = f"{out}/pause.wav"
    run("sox", "-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "0.8")
    truth, sentence = [], 0
    for k, order in enumerate(ORDERS):
        pieces, turns, at = [], [], 0.0
        for i, who in enumerate(order):
            count = 1 + (i + k) % 2  # turns of one sentence and of two
            text = " ".join(SENTENCES[(sentence + j) % len(SENTENCES)] for j in range(count))
            sentence += count
            part = f"{out}/turn-{k}-{i}.wav"
            speak(who, text, part)
            if k % 2 == 0 and i > 0:
                pieces.append(pause)
                at += 0.8
            length = seconds(part)
            pieces.append(part)
            turns.append({"speaker": who, "start": at, "end": at + length})
            at += length
        name = f"part-{k + 1}.wav"
        run("sox", *pieces, f"{out}/{name}")
        truth.append({"file": name, "pauses": k % 2 == 0, "turns": turns})
    enrolment = {}
    for who in ENROLLED:
        parts = []
        for i, text in enumerate(ENROLMENT):
            parts.append(f"{out}/enrol-{who}-{i}.wav")
            speak(who, text, parts[-1])
            parts.append(pause)
        enrolment[who] = f"{out}/enrol-{who}.wav"
        run("sox", *parts[:-1], enrolment[who])
    return truth, enrolment


class Server:
    def __init__(self, binary, data):
        self.out = open(f"{data}.log", "w+")
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", data], stdout=self.out,
                                     stderr=subprocess.STDOUT)
        for _ in range(200):
            self.out.seek(0)
            for line in self.out:
                if line.startswith("Listening on "):
                    self.url = line.split()[-1]
                    return
            time.sleep(0.05)
        raise RuntimeError("the server did not start")

    def call(self, method, path, body=None, content_type="application/json"):
        data = body if isinstance(body, bytes) or body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", content_type)
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read() or b"null")

    def wait(self, what, check, limit=600):
        deadline = time.time() + limit
        while time.time() < deadline:
            value = check()
            if value is not None:
                return value
            time.sleep(0.2)
        raise RuntimeError(f"gave up waiting for {what}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def enrol(server, who, path):
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{who}.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n").encode() + open(path, "rb").read() + f"\r\n--{boundary}--\r\n".encode()
    job = server.call("POST", "/api/jobs", body, f"multipart/form-data; boundary={boundary}")["id"]
    server.wait("the enrolment job", lambda: True if server.call("GET", f"/api/jobs/{job}")["status"] == "complete"
                else None)
    server.call("POST", "/api/speakers/profiles/enroll", {"job_id": job, "speaker_label": "SPEAKER_00",
                                                          "name": ENROLLED[who]})


def transcribe_meeting(binary, meeting, enrolment, work):
    server = Server(binary, f"{work}/data")
    try:
        for who, path in enrolment.items():
            enrol(server, who, path)
        # Under the data folder's watch/, where every server lets a watch folder be.
        infolder = f"{work}/data/watch/in"
        folder = f"{infolder}/Council"
        os.makedirs(folder)
        for f in os.listdir(meeting):
            if f.startswith("part-"):
                shutil.copy(f"{meeting}/{f}", folder)
        server.call("PUT", "/api/config/watch", {"enabled": True, "editorial_mode": True, "infolder": infolder,
                                                 "poll_interval": 1, "preserve_video": False,
                                                 "editorial_overlap_seconds": 0})

        def reviewable():
            docs = server.call("GET", "/api/editorial/documents")
            if len(docs) == 1 and docs[0]["status"] == "review" and docs[0]["total_segments"] == len(ORDERS):
                return docs[0]
            return None

        doc = server.wait("the document", reviewable)
        return server.call("GET", f"/api/editorial/documents/{doc['id']}/segments")
    finally:
        server.stop()


def score(truth, segments, detail):
    by_file = {s["original_filename"]: s["transcript_segments"] for s in segments}
    rows = []  # (label, true speaker or None when two speak in it)
    changes = []
    for part in truth:
        part_rows = by_file[part["file"]]
        for r in part_rows:
            spoken = {}
            for t in part["turns"]:
                overlap = min(r["end"], t["end"]) - max(r["start"], t["start"])
                if overlap > 0:
                    spoken[t["speaker"]] = spoken.get(t["speaker"], 0) + overlap
            main = max(spoken, key=spoken.get) if spoken else None
            # A row in which another speaker says more than a second gives that one's words away.
            mixed = sum(v for k, v in spoken.items() if k != main) > 1.0
            rows.append((r["speaker"], None if mixed else main))
            if detail:
                said = ", ".join(f"{k} {v:.1f} s" for k, v in spoken.items())
                print(f"    {part['file']} {r['start']:6.2f}-{r['end']:6.2f} {r['speaker']:>14}: {said}")
        found = [(a["end"] + b["start"]) / 2 for a, b in zip(part_rows, part_rows[1:]) if a["speaker"] != b["speaker"]]
        for a, b in zip(part["turns"], part["turns"][1:]):
            at = (a["end"] + b["start"]) / 2
            changes.append(min((abs(f - at) for f in found), default=float("inf")))
    # Names stand for their voices; every other label is mapped to a voice once for the document,
    # the mapping that gets the most rows right.
    names = {name: who for who, name in ENROLLED.items()}
    labels = sorted({label for label, _ in rows if label not in names})
    voices = sorted(VOICES)
    best = 0
    # Each voice is given one label at most (or none), each label one voice.
    for chosen in itertools.product([None] + labels, repeat=len(voices)):
        picked = [c for c in chosen if c is not None]
        if len(picked) != len(set(picked)):
            continue
        mapping = {label: who for label, who in zip(chosen, voices) if label is not None}
        mapping.update(names)
        best = max(best, sum(1 for label, who in rows if who is not None and mapping.get(label) == who))
    enrolled_rows = [(label, who) for label, who in rows if who in ENROLLED]
    named = sum(1 for label, who in enrolled_rows if label == ENROLLED[who])
    return {
        "rows": (best, len(rows)),
        "named": (named, len(enrolled_rows)),
        "changes": (sum(1 for c in changes if c <= 1.0), len(changes)),
        "offsets": changes,
    }


def main():
    meeting = f"{WORK}/meeting"
    truth, enrolment = make_meeting(meeting)
    audio = sum(t["turns"][-1]["end"] for t in truth)
    print(f"{len(ORDERS)} segments, {audio:.0f} s of speech, {sum(len(o) for o in ORDERS)} turns, "
          f"{len(VOICES)} voices ({len(ENROLLED)} enrolled beforehand)")
    # The figures vary from run to run (the segments are transcribed side by side and reach the
    # document in varying order, and their rows vary too), hence several runs, pooled, with the
    # range of single runs.
    runs = int(os.environ.get("SPEAKER_CAST_RUNS", "3"))
    results = {"before": [], "now": []}
    for run_no in range(runs):
        for name, binary in (("before", BEFORE), ("now", NOW)):
            work = f"{WORK}/{name}-{run_no}"
            os.makedirs(work)
            began = time.time()
            detail = os.environ.get("SPEAKER_CAST_ROWS") == name
            results[name].append(score(truth, transcribe_meeting(binary, meeting, enrolment, work), detail))
            got = ", ".join(f"{k} {results[name][-1][k][0]}/{results[name][-1][k][1]}" for k in GOALS)
            print(f"  run {run_no + 1}, {name}: transcribed in {time.time() - began:.0f} s; {got}")
    print(f"pooled over {runs} runs (lowest and highest single run)")
    print(f"{'':36} {'goal':>5}  {'before':<30}  {'now':<30}")
    for key, what in (("rows", "rows whose speaker is right"), ("named", "enrolled voices' rows named"),
                      ("changes", "speaker changes placed within 1 s")):
        cells = []
        for name in ("before", "now"):
            right = sum(r[key][0] for r in results[name])
            total = sum(r[key][1] for r in results[name])
            shares = [a / max(1, b) for a, b in (r[key] for r in results[name])]
            cells.append(f"{right / max(1, total):4.0%} {right}/{total} ({min(shares):.0%}-{max(shares):.0%})")
        print(f"{what:36} {GOALS[key]:>5.0%}  {cells[0]:<30}  {cells[1]:<30}")
    medians = []
    for name in ("before", "now"):
        offsets = sorted(o for r in results[name] for o in r["offsets"])
        medians.append(f"{offsets[len(offsets) // 2]:.2f} s" if offsets else "-")
    print(f"{'a change from the truth, median':36} {'':>5}  {medians[0]:<30}  {medians[1]:<30}")

main()
