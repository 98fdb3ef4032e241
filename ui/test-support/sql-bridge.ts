// The native SQL bridge's commands served by sql.js, for tests and the browser harness that replace the native side.
// Rows are answered as the bridge gives them, as one JSON text: INTEGER as numbers, TEXT as strings, NULL as null.

import type { Transport } from "../native/ipc";
import type { SqlValue } from "../store/database";
import { sqlJsHandle, type SqlJsDatabase } from "./sqljs";

export interface SqlBridge {
  /** Answers a "sql:*" command, or returns undefined for any other command. */
  handle(cmd: string, args: Record<string, unknown>): Promise<unknown> | undefined;
  /** How many times each database URL was loaded. */
  loads: Map<string, number>;
}

/** `open` makes the database for a URL (applying its migrations) or rejects with the load error. */
export function sqlBridge(open: (url: string) => Promise<SqlJsDatabase>): SqlBridge {
  const open_ = new Map<string, ReturnType<typeof sqlJsHandle>>();
  const loads = new Map<string, number>();
  const handleFor = (url: unknown) => {
    const handle = open_.get(String(url));
    if (!handle) throw `database ${String(url)} is not loaded`;
    return handle;
  };
  return {
    loads,
    handle(cmd, args) {
      switch (cmd) {
        case "sql:load":
          return (async () => {
            const url = String(args.db);
            loads.set(url, (loads.get(url) ?? 0) + 1);
            if (!open_.has(url)) open_.set(url, sqlJsHandle(await open(url)));
            return url;
          })();
        case "sql:select":
          return (async () =>
            JSON.stringify(await handleFor(args.db).select(String(args.query), args.values as SqlValue[])))();
        case "sql:execute":
          return (async () => handleFor(args.db).execute(String(args.query), args.values as SqlValue[]))();
        case "sql:close":
          open_.delete(String(args.db));
          return Promise.resolve(null);
        default:
          return undefined;
      }
    },
  };
}

/** A transport that serves the SQL bridge and hands every other command to `rest`. */
export function transportWithSql(
  bridge: SqlBridge,
  rest: Transport = {
    invoke: (cmd) => Promise.reject(`command ${cmd} not found`),
    invokeRaw: (cmd) => Promise.reject(`command ${cmd} not found`),
  },
): Transport {
  return {
    invoke: (cmd, args) => bridge.handle(cmd, args) ?? rest.invoke(cmd, args),
    invokeRaw: (cmd, body) => rest.invokeRaw(cmd, body),
  };
}
