"""Transcript rows of a council meeting, as JSON on standard output: speakers hold the floor for a
few rows each; the words mix real recognised text with dictionary words drawn by a Zipf law, so a
word matches as many rows as in real meetings.

usage: rows.py minutes N | rows N [MOST_WORDS_A_ROW]
"""
import itertools
import json
import random
import re
import sys

TEXT = "/usr/share/pocketsphinx/test/data/librivox/test-lm.match"
DICT = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict"

unit, amount = sys.argv[1], int(sys.argv[2])
most_words = int(sys.argv[3]) if len(sys.argv) > 3 else 30
words = []
for line in open(TEXT):
    words += re.sub(r"\(.*\)", "", line).split()
rng = random.Random(7)
vocabulary = [w for w in (line.split()[0] for line in open(DICT)) if w.isalpha()]
rng.shuffle(vocabulary)
vocabulary = words + "budget library council motion zoning parks bridge water police school".split() + vocabulary[:30000]
weights = list(itertools.accumulate(1 / (rank + 1) for rank in range(len(vocabulary))))
speakers = ["Maria Alvarez", "Jonas Berg", "Chloé Dubois", "Wei Zhang", "Amara Okafor", "Ingrid Holm", "Sam Patel"]
rows, t, speaker = [], 0.0, speakers[0]
while (t < amount * 60) if unit == "minutes" else (len(rows) < amount):
    if rng.random() < 0.3:
        speaker = rng.choice(speakers)
    n = rng.randint(min(8, most_words), most_words)
    length = n * 0.45
    rows.append({"start": round(t, 2), "end": round(t + length, 2), "speaker": speaker,
                 "text": " ".join(rng.choices(vocabulary, cum_weights=weights, k=n)).capitalize() + "."})
    t += length + rng.uniform(0.2, 1.2)
json.dump(rows, sys.stdout)
