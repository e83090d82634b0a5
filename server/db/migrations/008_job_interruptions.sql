-- How often a crash cut a job off while it was processing; it is run again only so often.
ALTER TABLE jobs ADD COLUMN interruptions INTEGER NOT NULL DEFAULT 0;
