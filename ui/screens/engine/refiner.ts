// Refines instant captures, one model run at a time, for as long as the application runs. It lives in the hidden
// engine window because that window outlives the overlay that stores a capture (closed as the panel opens) and the
// panel that shows it (closed whenever the user likes, reloaded for every new capture): closing either never loses a
// refinement, and every model run has someone waiting for its answer.
//
// "refine-capture" from the overlay (a RefineJob) -> queue -> refineInstantCapture -> the refinement recorded in
// "lastAutoCopy" while that still belongs to the capture -> "refine-changed" (the panel reloads)

import { REFINE_EVENT, REFINED_EVENT, refineInstantCapture, type RefineJob } from "../../actions/refine";
import { openDatabase } from "../../native/database";
import { emitEvent, onEvent } from "../../native/events";
import { isFormat } from "../../render/render";
import { reviseRefinement } from "../../store/settings";
import { StructureFailedError } from "../../structure/errors";
import { reportError } from "../shared/report";

/** The job an event carries, or null when it is not one. */
export function parseRefineJob(payload: unknown): RefineJob | null {
  if (!payload || typeof payload !== "object") return null;
  const { id, lines, os, capturedAt, format, clipboard } = payload as Record<string, unknown>;
  if (!Number.isInteger(id) || !Array.isArray(lines) || typeof os !== "string") return null;
  if (typeof capturedAt !== "string" || Number.isNaN(Date.parse(capturedAt)) || !isFormat(format)) return null;
  if (clipboard !== null && !Number.isInteger(clipboard)) return null;
  return { id: id as number, lines, os, capturedAt, format, clipboard: clipboard as number | null };
}

export interface Refiner {
  /** Settles once every job handed over so far has finished. */
  idle(): Promise<void>;
  stop(): void;
}

async function refineOne(job: RefineJob): Promise<void> {
  const db = await openDatabase();
  const outcome = await refineInstantCapture(db, job);
  if (outcome.failure !== null && !(outcome.failure instanceof StructureFailedError)) {
    reportError(outcome.failure, "refining a capture");
  }
  if (await reviseRefinement(db, job.id, outcome.refinement)) await emitEvent(REFINED_EVENT);
}

export function startRefiner(): Refiner {
  let queue: Promise<void> = Promise.resolve();
  const unsubscribe = onEvent(REFINE_EVENT, (payload) => {
    const job = parseRefineJob(payload);
    if (!job) {
      reportError(new Error("A refinement request without a capture"), "refining a capture");
      return;
    }
    queue = queue.then(() => refineOne(job)).catch((error: unknown) => reportError(error, "refining a capture"));
  });
  return {
    idle: () => queue,
    stop: unsubscribe,
  };
}
