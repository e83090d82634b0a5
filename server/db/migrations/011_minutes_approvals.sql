-- Minutes the body has approved, with the date it approved them; a meeting without a row has
-- draft minutes.
CREATE TABLE minutes_approvals (
  meeting_id INTEGER PRIMARY KEY REFERENCES meetings (id) ON DELETE CASCADE,
  approved_on TEXT NOT NULL,
  approved_at TEXT NOT NULL
);
