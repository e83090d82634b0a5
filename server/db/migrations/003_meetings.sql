-- Meetings with their attendees, agenda, motions and votes. Everything hangs off the meeting
-- and goes with it; a vote goes with its motion or its attendee.
CREATE TABLE meetings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  title TEXT NOT NULL,
  meeting_type TEXT NOT NULL,
  body_name TEXT,
  status TEXT NOT NULL CHECK (status IN ('draft', 'live', 'adjourned', 'published', 'archived')),
  -- what unpublishing returns to
  status_before_publish TEXT,
  is_public INTEGER NOT NULL DEFAULT 1,
  scheduled_start TEXT,
  location TEXT,
  document_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  published_at TEXT
);
CREATE INDEX meetings_status ON meetings (status);
CREATE INDEX meetings_scheduled_start ON meetings (scheduled_start);
CREATE INDEX meetings_document ON meetings (document_id);

CREATE TABLE meeting_attendees (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  meeting_id INTEGER NOT NULL REFERENCES meetings (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  title TEXT,
  role TEXT NOT NULL,
  attendance TEXT
);
CREATE INDEX meeting_attendees_meeting ON meeting_attendees (meeting_id);

CREATE TABLE meeting_agenda_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  meeting_id INTEGER NOT NULL REFERENCES meetings (id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  item_type TEXT NOT NULL,
  -- JSON text, so a number stays a number and a text a text
  item_number TEXT,
  sort_order INTEGER NOT NULL,
  video_timestamp REAL,
  description TEXT
);
CREATE INDEX meeting_agenda_items_meeting ON meeting_agenda_items (meeting_id, sort_order);

CREATE TABLE meeting_motions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  meeting_id INTEGER NOT NULL REFERENCES meetings (id) ON DELETE CASCADE,
  agenda_item_id INTEGER REFERENCES meeting_agenda_items (id) ON DELETE SET NULL,
  motion_text TEXT NOT NULL,
  moved_by TEXT,
  seconded_by TEXT,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  decided_at TEXT
);
CREATE INDEX meeting_motions_meeting ON meeting_motions (meeting_id);
CREATE INDEX meeting_motions_agenda_item ON meeting_motions (agenda_item_id);

CREATE TABLE meeting_votes (
  motion_id INTEGER NOT NULL REFERENCES meeting_motions (id) ON DELETE CASCADE,
  attendee_id INTEGER NOT NULL REFERENCES meeting_attendees (id) ON DELETE CASCADE,
  vote TEXT NOT NULL CHECK (vote IN ('yea', 'nay', 'abstain', 'recused', 'absent')),
  recorded_at TEXT NOT NULL,
  PRIMARY KEY (motion_id, attendee_id)
);
CREATE INDEX meeting_votes_attendee ON meeting_votes (attendee_id);
