-- The watch folder's configuration: one JSON record, so members clients add are kept as sent.
CREATE TABLE watch_config (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  config TEXT NOT NULL
);

-- Files of the watch folder that became transcription jobs, so that none is taken twice and the
-- outputs of each reach the output folder, also across restarts.
CREATE TABLE watch_files (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  job_id TEXT,
  state TEXT NOT NULL CHECK (state IN ('queued', 'done', 'failed')),
  error TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX watch_files_state ON watch_files (state);
