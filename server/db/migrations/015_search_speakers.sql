-- The words each speaker said have an index of their own (search_said), so a search for one
-- speaker reads that speaker's hits of its words alone, not every hit of the words. Its terms
-- are the words marked with the speaker's number (search_speakers); the text's index no longer
-- holds the speakers' names. The index is made anew: the server indexes the stored transcripts
-- again in the background, answering searches meanwhile.
DROP TABLE search_vocab;
DROP TABLE search_fts;
DROP TABLE search_rows;
DELETE FROM search_segments;

CREATE TABLE search_rows (
  id INTEGER PRIMARY KEY,
  start REAL NOT NULL,
  "end" REAL NOT NULL,
  speaker TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX search_rows_speaker ON search_rows (speaker);

CREATE TABLE search_speakers (
  speaker_no INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);

-- Beginnings of three and four letters have an index of their own (see 014).
CREATE VIRTUAL TABLE search_fts USING fts5(
  text, content = 'search_rows', content_rowid = 'id', tokenize = 'qv_words', prefix = '3 4');
CREATE VIRTUAL TABLE search_vocab USING fts5vocab(search_fts, 'col');

-- Holds no text of its own: the server passes a row's words again to take them out.
CREATE VIRTUAL TABLE search_said USING fts5(said, content = '', tokenize = 'qv_words');

-- A document's day and category (the first date and the type of the meetings it records), which
-- the search's date and category filters read for every document, from the index alone.
CREATE INDEX meetings_document_day ON meetings (document_id, scheduled_start, meeting_type);
