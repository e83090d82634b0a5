-- The cast of each editorial document: one label for every voice heard in its segments, numbered
-- as the document first hears it, the name a stored profile or an editor gave it, and what was
-- heard of it (its voice vectors summed, weighted by seconds), against which each new segment's
-- voices are compared.
CREATE TABLE editorial_voices (
  document_id TEXT NOT NULL REFERENCES editorial_documents (id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  label TEXT NOT NULL,
  name TEXT,
  voice BLOB NOT NULL,
  seconds REAL NOT NULL,
  PRIMARY KEY (document_id, label)
);
