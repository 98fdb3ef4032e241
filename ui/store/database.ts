// What the store's functions run their SQL on. The handle comes from the native SQL bridge in the app
// (ui/native/database.ts) and from sql.js in tests; every query of the program is written in ui/store with "?"
// parameters.

export type SqlValue = string | number | null;

export type Row = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  /** The new row's id, or null when the bridge reports none. */
  lastInsertId: number | null;
}

export interface DatabaseHandle {
  select<T extends Row = Row>(sql: string, params?: readonly SqlValue[]): Promise<T[]>;
  execute(sql: string, params?: readonly SqlValue[]): Promise<ExecuteResult>;
}
