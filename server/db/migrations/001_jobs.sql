-- Transcription jobs. seq orders them (newest first in listings) and numbers output files.
CREATE TABLE jobs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL CHECK (status IN ('queued', 'processing', 'complete', 'failed')),
  original_filename TEXT NOT NULL,
  file_size INTEGER NOT NULL,
  input_name TEXT NOT NULL,
  model TEXT NOT NULL,
  requested_model TEXT NOT NULL,
  language TEXT,
  num_speakers INTEGER,
  diarize INTEGER NOT NULL DEFAULT 1,
  output_formats TEXT NOT NULL,
  output_name_template TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  progress REAL NOT NULL DEFAULT 0,
  progress_message TEXT,
  error TEXT,
  result TEXT
);
CREATE INDEX jobs_status ON jobs (status);

CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
