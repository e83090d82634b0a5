-- When the meeting was called to order and adjourned, as the clerk records them.
ALTER TABLE meetings ADD COLUMN called_to_order_at TEXT;
ALTER TABLE meetings ADD COLUMN adjourned_at TEXT;
