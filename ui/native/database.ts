// The page's handle on the local database. The native SQL bridge owns the file and applies the migrations when the
// database is first loaded. A select's rows arrive as one JSON text (an array of objects keyed by column name) that
// the page parses itself: much faster than the engine building every value on its way over.

import type { DatabaseHandle, ExecuteResult, Row, SqlValue } from "../store/database";
import { invoke } from "./ipc";

export const DATABASE_URL = "sqlite:lumiscribe.db";

function toNumberOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** A handle over the native SQL bridge for a database that has been loaded under `db`. */
export function bridgeDatabase(db: string): DatabaseHandle {
  return {
    async select<T extends Row = Row>(sql: string, params: readonly SqlValue[] = []) {
      const rows = await invoke<unknown>("sql:select", { db, query: sql, values: [...params] });
      if (typeof rows !== "string") throw "The database answered without rows";
      return JSON.parse(rows) as T[];
    },
    async execute(sql: string, params: readonly SqlValue[] = []) {
      const result = await invoke<Partial<ExecuteResult> | null>("sql:execute", {
        db,
        query: sql,
        values: [...params],
      });
      return {
        rowsAffected: toNumberOrNull(result?.rowsAffected) ?? 0,
        lastInsertId: toNumberOrNull(result?.lastInsertId),
      };
    },
  };
}

let opening: Promise<DatabaseHandle> | null = null;

/**
 * The page's one database handle. The first call loads the database (applying pending migrations); every later call
 * shares that load, and a failed load keeps failing the same way until the window reloads.
 */
export function openDatabase(): Promise<DatabaseHandle> {
  opening ??= invoke<string>("sql:load", { db: DATABASE_URL }).then((db) => bridgeDatabase(db || DATABASE_URL));
  return opening;
}

/** Forgets the page's handle so the next `openDatabase` loads again (between tests only). */
export function forgetDatabase(): void {
  opening = null;
}
