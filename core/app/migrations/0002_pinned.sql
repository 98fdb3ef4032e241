-- Pinned captures are kept whatever the retention setting says.
ALTER TABLE captures ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;

CREATE INDEX captures_pinned ON captures (pinned) WHERE pinned = 1;
