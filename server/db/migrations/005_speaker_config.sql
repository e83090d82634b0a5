-- The speaker-label configuration: one JSON record, as clients store it.
CREATE TABLE speaker_config (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  labels TEXT NOT NULL
);
