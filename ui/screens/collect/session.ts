// Storing a collect session: one captures row of kind "session" that follows the list of areas, written one save at
// a time in the order the changes happened.

import type { Format } from "../../render/render";
import { deleteCapture, getCapture, insertCapture, replaceSessionParts } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import type { Part } from "../../structure/tree";

/**
 * Stores `parts` as the session `id` (null before the first save) and answers the session's id afterwards. An empty
 * list deletes the row; a row deleted elsewhere meanwhile is made again with every area. Each write is one statement,
 * so a failed one leaves the row as the last successful save left it.
 */
export async function saveSession(
  db: DatabaseHandle,
  id: number | null,
  parts: readonly Part[],
  format: Format,
): Promise<number | null> {
  if (parts.length === 0) {
    if (id !== null) await deleteCapture(db, id);
    return null;
  }
  if (id !== null && (await getCapture(db, id)) !== null) {
    await replaceSessionParts(db, id, parts, format);
    return id;
  }
  return insertCapture(db, { parts: [...parts], format, kind: "session" });
}

/** Runs steps one after the other, each once the previous one has ended, whether it succeeded or not. */
export class StepQueue {
  private tail: Promise<unknown> = Promise.resolve();

  /** Queues a step; the answer settles with the step. */
  push<T>(step: () => Promise<T>): Promise<T> {
    const run = this.tail.then(step);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Settles once every step queued so far, and every step they queued in turn, has ended. */
  async drained(): Promise<void> {
    let seen: Promise<unknown>;
    do {
      seen = this.tail;
      await seen;
    } while (seen !== this.tail);
  }
}
