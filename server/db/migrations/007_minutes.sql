-- Minutes templates users keep; the three template types themselves are built in.
CREATE TABLE minutes_templates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  template_type TEXT NOT NULL CHECK (template_type IN ('verbatim', 'summary', 'action_item')),
  created_at TEXT NOT NULL
);
