// Retention: unpinned entries older than the chosen number of days are deleted; 0 days keeps everything.

import type { DatabaseHandle } from "./database";

const DAY_MS = 86_400_000;

/** The instant `days` days before `now`, in the stored time format (ISO UTC with milliseconds). */
export function retentionCutoff(days: number, now: Date = new Date()): string {
  return new Date(now.getTime() - days * DAY_MS).toISOString();
}

export async function countExpired(db: DatabaseHandle, days: number, now: Date = new Date()): Promise<number> {
  if (days === 0) return 0;
  const rows = await db.select<{ n: number | null }>(
    "SELECT COUNT(*) AS n FROM captures WHERE created_at < ? AND pinned = 0",
    [retentionCutoff(days, now)],
  );
  return Number(rows[0]?.n ?? 0);
}

/** Deletes the expired unpinned entries; yields how many went. */
export async function purgeExpired(db: DatabaseHandle, days: number, now: Date = new Date()): Promise<number> {
  if (days === 0) return 0;
  const result = await db.execute("DELETE FROM captures WHERE created_at < ? AND pinned = 0", [
    retentionCutoff(days, now),
  ]);
  return result.rowsAffected;
}
