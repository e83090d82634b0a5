-- The segment editor's data: waveform peaks per segment, hotkey settings per editor, and the
-- index points and annotations of editorial documents.
CREATE TABLE editor_waveforms (
  segment_id TEXT PRIMARY KEY REFERENCES editorial_segments (id) ON DELETE CASCADE,
  peaks TEXT NOT NULL,  -- JSON list of [min, max] pairs
  computed_at TEXT NOT NULL
);

CREATE TABLE editor_hotkeys (
  editor_name TEXT PRIMARY KEY,
  config TEXT NOT NULL,  -- JSON object, as the client stored it
  updated_at TEXT NOT NULL
);

CREATE TABLE index_points (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  document_id TEXT NOT NULL REFERENCES editorial_documents (id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  label TEXT NOT NULL,
  video_timestamp REAL NOT NULL,
  created_by TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX index_points_document ON index_points (document_id, video_timestamp);

CREATE TABLE annotations (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  document_id TEXT NOT NULL REFERENCES editorial_documents (id) ON DELETE CASCADE,
  editor_name TEXT NOT NULL,
  annotation_type TEXT NOT NULL,
  label TEXT NOT NULL,
  video_timestamp REAL NOT NULL,
  color TEXT NOT NULL,
  resolved INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX annotations_document ON annotations (document_id, video_timestamp);
