-- Documents become timeline entries (kind 'document', with the file's name) and any capture can carry a cleaned
-- version made by the cleaners (clean_json: the cleaners used, the cleaned block trees and a short report).
-- SQLite cannot change a CHECK constraint in place, so the table is rebuilt with every row kept.
CREATE TABLE captures_new (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'capture' CHECK (kind IN ('capture', 'session', 'document')),
  format TEXT NOT NULL CHECK (format IN ('plain', 'rich', 'markdown', 'visual')),
  word_count INTEGER NOT NULL,
  line_count INTEGER NOT NULL,
  block_count INTEGER NOT NULL,
  os TEXT NOT NULL,
  model_id TEXT NOT NULL,
  model_version TEXT NOT NULL,
  plain_text TEXT NOT NULL,
  tree_json TEXT NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0,
  source_name TEXT,
  clean_json TEXT
);

INSERT INTO captures_new (id, created_at, kind, format, word_count, line_count, block_count, os, model_id,
                          model_version, plain_text, tree_json, pinned)
SELECT id, created_at, kind, format, word_count, line_count, block_count, os, model_id,
       model_version, plain_text, tree_json, pinned
FROM captures;

-- Carry the id counter over so ids of deleted entries are never handed out again.
DELETE FROM sqlite_sequence WHERE name = 'captures_new';
INSERT INTO sqlite_sequence (name, seq) SELECT 'captures_new', seq FROM sqlite_sequence WHERE name = 'captures';

DROP TABLE captures;

ALTER TABLE captures_new RENAME TO captures;

CREATE INDEX captures_created_at ON captures (created_at DESC);

CREATE INDEX captures_pinned ON captures (pinned) WHERE pinned = 1;
