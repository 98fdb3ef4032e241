import { afterEach, describe, expect, it } from "vitest";
import { createTestDatabase } from "../test-support/migrations";
import { sqlBridge, transportWithSql } from "../test-support/sql-bridge";
import { DATABASE_URL, forgetDatabase, openDatabase } from "./database";
import { setTransport } from "./ipc";

afterEach(() => {
  setTransport(null);
  forgetDatabase();
});

const migrated = async () => (await createTestDatabase()).raw;

describe("openDatabase", () => {
  it("loads the database once per page and shares that handle", async () => {
    const bridge = sqlBridge(() => migrated());
    setTransport(transportWithSql(bridge));
    const [first, second] = await Promise.all([openDatabase(), openDatabase()]);
    const third = await openDatabase();
    expect(bridge.loads).toEqual(new Map([[DATABASE_URL, 1]]));
    expect(second).toBe(first);
    expect(third).toBe(first);
  });

  it("runs statements through the bridge with positional parameters", async () => {
    setTransport(transportWithSql(sqlBridge(() => migrated())));
    const db = await openDatabase();
    await expect(db.execute("INSERT INTO settings (key, value) VALUES (?, ?)", ["onboarded", "true"])).resolves.toEqual(
      { rowsAffected: 1, lastInsertId: 1 },
    );
    await expect(db.select("SELECT key, value FROM settings WHERE key = ?", ["onboarded"])).resolves.toEqual([
      { key: "onboarded", value: "true" },
    ]);
    await expect(db.select("SELECT x FROM nowhere")).rejects.toMatch(/no such table: nowhere/);
  });

  it("keeps a failed open for the life of the page", async () => {
    const bridge = sqlBridge(() => Promise.reject("migration 3 was modified after it was applied"));
    setTransport(transportWithSql(bridge));
    await expect(openDatabase()).rejects.toBe("migration 3 was modified after it was applied");
    await expect(openDatabase()).rejects.toBe("migration 3 was modified after it was applied");
    expect(bridge.loads.get(DATABASE_URL)).toBe(1);
  });
});
