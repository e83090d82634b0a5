-- Editorial documents: one per watch-folder sub-folder; its files are the segments.
CREATE TABLE editorial_documents (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  folder TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL CHECK (status IN ('ingesting', 'review', 'merging', 'complete')),
  export_files TEXT NOT NULL DEFAULT '{}',
  caption_options TEXT,
  merged_transcript TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT
);

CREATE TABLE editorial_segments (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES editorial_documents (id) ON DELETE CASCADE,
  segment_index INTEGER NOT NULL,
  original_filename TEXT NOT NULL,
  source_path TEXT NOT NULL,
  source_size INTEGER NOT NULL,
  source_mtime INTEGER NOT NULL,
  status TEXT NOT NULL
    CHECK (status IN ('pending', 'available', 'claimed', 'in_review', 'reviewed', 'failed')),
  claimed_by TEXT,
  reviewed_by TEXT,
  has_video INTEGER NOT NULL DEFAULT 0,
  video_path TEXT,
  duration REAL NOT NULL DEFAULT 0,
  error TEXT,
  transcript TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (document_id, original_filename)
);
CREATE INDEX editorial_segments_document ON editorial_segments (document_id, segment_index);
CREATE INDEX editorial_segments_status ON editorial_segments (status);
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
