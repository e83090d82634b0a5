-- The full-text index of every editorial document's utterances. search_rows holds the
-- utterances with their place on the document's timeline; search_fts indexes their text
-- (kept in step by the triggers); search_vocab lists the indexed words for suggestions.
CREATE TABLE search_rows (
  id INTEGER PRIMARY KEY,
  document_id TEXT NOT NULL,
  segment_id TEXT NOT NULL,
  segment_index INTEGER NOT NULL,
  row_index INTEGER NOT NULL,
  start REAL NOT NULL,
  "end" REAL NOT NULL,
  speaker TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX search_rows_document ON search_rows (document_id, start);
CREATE INDEX search_rows_speaker ON search_rows (speaker);

CREATE VIRTUAL TABLE search_fts USING fts5(
  text, content = 'search_rows', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER search_rows_insert AFTER INSERT ON search_rows BEGIN
  INSERT INTO search_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER search_rows_delete AFTER DELETE ON search_rows BEGIN
  INSERT INTO search_fts (search_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;

CREATE VIRTUAL TABLE search_vocab USING fts5vocab(search_fts, 'row');
