-- Voice embeddings of each finished job's speakers, kept for enrolment and matching.
CREATE TABLE job_voices (
  job_id TEXT NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  embedding BLOB NOT NULL,
  utterances INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (job_id, label)
);

-- Speaker matches found for a job: label -> profile.
CREATE TABLE job_matches (
  job_id TEXT NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  profile_id INTEGER NOT NULL REFERENCES speaker_profiles (id) ON DELETE CASCADE,
  similarity REAL NOT NULL,
  PRIMARY KEY (job_id, label)
);

CREATE TABLE speaker_profiles (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  threshold_override REAL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX speaker_profiles_name ON speaker_profiles (name);

-- Samples a profile learned from; negative ones are voices confirmed not to be this speaker.
CREATE TABLE profile_samples (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  profile_id INTEGER NOT NULL REFERENCES speaker_profiles (id) ON DELETE CASCADE,
  embedding BLOB NOT NULL,
  negative INTEGER NOT NULL DEFAULT 0,
  source_job_id TEXT,
  source_label TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX profile_samples_profile ON profile_samples (profile_id);
