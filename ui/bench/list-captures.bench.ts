// The timeline query on a large history: the newest 500 of 20,000 entries, read into records, with and without a
// two-word search. Prints figures only.

import { bench, describe } from "vitest";
import { listCaptures } from "../store/captures";
import { createTestDatabase } from "../test-support/migrations";
import { heading, paragraph, part } from "../test-support/parts";

const ROWS = 20_000;
const VOCABULARY = ["budget", "release", "invoice", "meeting", "roadmap", "design", "server", "customer", "quarter"];

const { db, raw } = await createTestDatabase();
const insert = raw.prepare(
  "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
    "model_version, plain_text, tree_json, pinned) VALUES (?, 'capture', 'plain', ?, ?, ?, 'linux', 'm', 'v', ?, ?, ?)",
);
raw.exec("BEGIN");
const start = Date.UTC(2024, 0, 1);
for (let i = 0; i < ROWS; i++) {
  const words = [0, 1, 2, 3].map((k) => VOCABULARY[(i * (k + 3) + k) % VOCABULARY.length]);
  const title = `Entry ${i} ${words[0]} notes`;
  const body = `Discussed the ${words.join(" and ")} with the team; follow up on item ${i % 97} next week.`;
  const tree = [part([heading(title), paragraph(body, "Second line of the paragraph.")])];
  const { wordCount, lineCount, blockCount } = tree[0].meta;
  insert.run([
    new Date(start + i * 90_000).toISOString(),
    wordCount,
    lineCount,
    blockCount,
    `${title}\n\n${body} Second line of the paragraph.`,
    JSON.stringify(tree),
    i % 50 === 0 ? 1 : 0,
  ]);
}
raw.exec("COMMIT");
insert.free();

const matches = (await listCaptures(db, { search: "budget release", limit: ROWS })).length;
console.log(`${ROWS} rows; "budget release" matches ${matches} of them`);

describe(`listCaptures, newest 500 of ${ROWS}`, () => {
  bench("no search", async () => {
    await listCaptures(db, { limit: 500 });
  });
  bench("two-word search", async () => {
    await listCaptures(db, { limit: 500, search: "budget release" });
  });
  bench("two-word search, pinned only", async () => {
    await listCaptures(db, { limit: 500, search: "budget release", pinned: true });
  });
});
