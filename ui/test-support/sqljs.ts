// A real SQLite engine (compiled to WebAssembly) behind the same DatabaseHandle the page gets from the native
// bridge, so the repository runs its exact SQL in tests. Nothing here touches the file system: the migration
// texts are handed in, which keeps this usable in a browser harness too.

import initSqlJs from "sql.js";
import type { DatabaseHandle, ExecuteResult, Row, SqlValue } from "../store/database";

type SqlJs = Awaited<ReturnType<typeof initSqlJs>>;
export type SqlJsDatabase = InstanceType<SqlJs["Database"]>;

export interface Migration {
  version: number;
  description: string;
  sql: string;
}

let engine: Promise<SqlJs> | null = null;

export function sqlEngine(config?: Parameters<typeof initSqlJs>[0]): Promise<SqlJs> {
  engine ??= initSqlJs(config);
  return engine;
}

/** Applies each migration in version order, each in its own transaction, as the native bridge does. */
export function applyMigrations(db: SqlJsDatabase, migrations: readonly Migration[]): void {
  for (const migration of [...migrations].sort((a, b) => a.version - b.version)) {
    db.exec("BEGIN");
    try {
      db.exec(migration.sql);
      db.exec("COMMIT");
    } catch (error) {
      db.exec("ROLLBACK");
      throw new Error(`migration ${migration.version} (${migration.description}) failed: ${String(error)}`);
    }
  }
}

function lastRowId(db: SqlJsDatabase): number {
  return Number(db.exec("SELECT last_insert_rowid()")[0]?.values[0]?.[0] ?? 0);
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The page-side handle over an open sql.js database; failures reject with the engine's text, like the bridge. */
export function sqlJsHandle(db: SqlJsDatabase): DatabaseHandle {
  return {
    async select<T extends Row = Row>(sql: string, params: readonly SqlValue[] = []): Promise<T[]> {
      let statement;
      try {
        statement = db.prepare(sql);
        statement.bind([...params]);
        const rows: T[] = [];
        while (statement.step()) rows.push(statement.getAsObject() as T);
        return rows;
      } catch (error) {
        throw message(error);
      } finally {
        statement?.free();
      }
    },
    async execute(sql: string, params: readonly SqlValue[] = []): Promise<ExecuteResult> {
      try {
        db.run(sql, [...params]);
        const rowsAffected = db.getRowsModified();
        // An id only when this statement inserted a row. Comparing the connection's last rowid before and after is
        // not enough: it is shared by all tables, so a capture that gets the same rowid as the settings row written
        // just before would read as "nothing inserted".
        const inserted = rowsAffected > 0 && /^\s*(INSERT|REPLACE)\b/i.test(sql);
        return { rowsAffected, lastInsertId: inserted ? lastRowId(db) : null };
      } catch (error) {
        throw message(error);
      }
    },
  };
}
