-- The full-text index made anew; the server indexes the stored transcripts again in the
-- background, answering searches meanwhile.
--
-- Words are stemmed (qv_words: "councils" finds "council") and the speaker is indexed beside
-- the text, so a speaker's hits are found by the index. A row's id orders the index: its
-- document's key in the high 32 bits (newer documents smaller), its segment's place and its own
-- place in the low ones, so the index yields hits newest document first, each in recording
-- order, and a search stops at the page it needs. The server writes the index's words itself
-- beside each row (no triggers, which made each row's words a part of the index of their own).
DROP TABLE search_vocab;
DROP TABLE search_fts;
DROP TABLE search_rows;

-- One number per indexed document, in the order the documents were first indexed.
CREATE TABLE search_documents (
  doc_no INTEGER PRIMARY KEY,
  document_id TEXT NOT NULL UNIQUE
);

-- How each indexed segment was placed on its document's timeline, so that a change of one
-- segment re-indexes only the segments whose place it changed.
CREATE TABLE search_segments (
  segment_id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL,
  segment_index INTEGER NOT NULL,
  "offset" REAL NOT NULL,
  keep_from REAL NOT NULL,
  keep_to REAL NOT NULL
);
CREATE INDEX search_segments_document ON search_segments (document_id);

CREATE TABLE search_rows (
  id INTEGER PRIMARY KEY,
  start REAL NOT NULL,
  "end" REAL NOT NULL,
  speaker TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX search_rows_speaker ON search_rows (speaker);

-- The beginnings of three and four letters have an index of their own: the word being typed is
-- any word it begins, and without one a short beginning ("the") merges the rows of every word it
-- begins before the first hit is known.
CREATE VIRTUAL TABLE search_fts USING fts5(
  text, speaker, content = 'search_rows', content_rowid = 'id', tokenize = 'qv_words', prefix = '3 4');
CREATE VIRTUAL TABLE search_vocab USING fts5vocab(search_fts, 'col');
