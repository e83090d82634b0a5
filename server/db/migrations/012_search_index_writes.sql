-- The search index's words are written by the server beside each row it indexes (and removed
-- with the rows), no longer by triggers: through a trigger each row's words became a part of
-- the index of their own, which the index then kept merging. A corrected segment's rows are
-- found by the segment.
DROP TRIGGER search_rows_insert;
DROP TRIGGER search_rows_delete;
CREATE INDEX search_rows_segment ON search_rows (segment_id);
