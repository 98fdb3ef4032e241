// Reads the migration files the native bridge compiles in, straight from the source tree (Node only).

import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { applyMigrations, sqlEngine, sqlJsHandle, type Migration, type SqlJsDatabase } from "./sqljs";
import type { DatabaseHandle } from "../store/database";

const MIGRATIONS_DIR = fileURLToPath(new URL("../../core/app/migrations/", import.meta.url));

/** The migrations in version order, named like "0003_documents_and_cleaners.sql". */
export function readMigrations(): Migration[] {
  return readdirSync(MIGRATIONS_DIR)
    .filter((name) => /^\d+_.*\.sql$/.test(name))
    .sort()
    .map((name) => {
      const [, version, description] = /^(\d+)_(.*)\.sql$/.exec(name)!;
      return {
        version: Number(version),
        description: description.replace(/_/g, " "),
        sql: readFileSync(MIGRATIONS_DIR + name, "utf8"),
      };
    });
}

export interface TestDatabase {
  db: DatabaseHandle;
  raw: SqlJsDatabase;
}

/** A fresh in-memory database brought up to `upTo` (every migration when omitted). */
export async function createTestDatabase(upTo = Infinity): Promise<TestDatabase> {
  const SQL = await sqlEngine();
  const raw = new SQL.Database();
  applyMigrations(
    raw,
    readMigrations().filter((migration) => migration.version <= upTo),
  );
  return { db: sqlJsHandle(raw), raw };
}
