import { describe, expect, it } from "vitest";
import { createTestDatabase, readMigrations } from "../test-support/migrations";
import { applyMigrations, sqlEngine } from "../test-support/sqljs";

const migrated = async () => (await createTestDatabase()).raw;

describe("the migrations", () => {
  const row = (id: number, kind: string) => [
    id,
    `2025-01-0${id}T00:00:00.000Z`,
    kind,
    "plain",
    3,
    1,
    1,
    "linux",
    "m",
    "v",
    `text ${id}`,
    "[]",
  ];
  const insert =
    "INSERT INTO captures (id, created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
    "model_version, plain_text, tree_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

  it("leave a fresh database with empty tables and the final columns", async () => {
    const raw = await migrated();
    expect(raw.exec("SELECT COUNT(*) FROM settings")[0].values).toEqual([[0]]);
    expect(raw.exec("SELECT COUNT(*) FROM captures")[0].values).toEqual([[0]]);
    expect(raw.exec("SELECT name FROM pragma_table_info('captures')")[0].values.flat()).toEqual([
      "id",
      "created_at",
      "kind",
      "format",
      "word_count",
      "line_count",
      "block_count",
      "os",
      "model_id",
      "model_version",
      "plain_text",
      "tree_json",
      "pinned",
      "source_name",
      "clean_json",
    ]);
  });

  it("keep every row of an older database, its ids and its id counter", async () => {
    const all = readMigrations();
    const SQL = await sqlEngine();
    const raw = new SQL.Database();
    applyMigrations(raw, all.slice(0, 1));
    raw.run(insert, row(1, "capture"));
    raw.run(insert, row(4, "session"));
    raw.run(insert, row(5, "capture"));
    raw.run("DELETE FROM captures WHERE id = 5");
    expect(() => raw.run(insert, row(6, "document"))).toThrow(/CHECK constraint/);
    applyMigrations(raw, all.slice(1, 2));
    expect(raw.exec("SELECT id, pinned FROM captures ORDER BY id")[0].values).toEqual([
      [1, 0],
      [4, 0],
    ]);
    raw.run("UPDATE captures SET pinned = 1 WHERE id = 4");
    const before = raw.exec("SELECT * FROM captures ORDER BY created_at DESC")[0].values;
    applyMigrations(raw, all.slice(2));
    const after = raw.exec("SELECT * FROM captures ORDER BY created_at DESC")[0].values;
    expect(after).toEqual(before.map((values) => [...values, null, null]));
    raw.run(
      "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
        "model_version, plain_text, tree_json, source_name) " +
        "VALUES ('2025-02-01T00:00:00.000Z', 'document', 'plain', 0, 0, 0, 'linux', 'm', 'v', '', '[]', 'a.pdf')",
    );
    expect(raw.exec("SELECT last_insert_rowid()")[0].values).toEqual([[6]]);
  });
});
