// Refining an instant capture: the model structures the recognised lines as they came (table rows not cut), and its
// checked answer takes the place of the instant structure in the same stored row. The clipboard gets the refined
// text only while it still holds our instant copy; anything the user copied since stays where it is.
//
// model status -> structure (two attempts) -> refineCapture (same row, only while it is still instant and not
// cleaned) -> "captures-changed" -> clipboard still ours? copy the refined capture : leave it
//
// A failure at any step leaves the instant capture and the clipboard as they are. Whether a capture is laid out at
// once and refined at all is its structure plan (structurePlan).

import { nativeBridge } from "../native/bridge";
import { emitEvent } from "../native/events";
import type { Format } from "../render/render";
import { getCapture, refineCapture, type Capture } from "../store/captures";
import type { DatabaseHandle } from "../store/database";
import type { Refinement, StructureMode } from "../store/settings";
import type { OcrLine } from "../structure/input";
import { structureCapture } from "../structure/structure";
import type { Part } from "../structure/tree";
import { copyCaptures, type CopyResult } from "./copy";

/**
 * How a capture gets its structure, by the "structure" setting and the model: "model" waits for the model's structure
 * before anything is stored or copied; "refined" lays the lines out at once and has the model refine them; "instant"
 * never runs the model; without a ready model the lines are laid out at once ("no-model").
 */
export type StructurePlan = "model" | "refined" | "instant" | "no-model";

export function structurePlan(mode: StructureMode, modelReady: boolean): StructurePlan {
  if (mode === "instant") return "instant";
  if (!modelReady) return "no-model";
  return mode;
}

/** Sent to the engine window with a RefineJob. */
export const REFINE_EVENT = "refine-capture";
/** Sent by the engine window once it has recorded how a refinement ended. */
export const REFINED_EVENT = "refine-changed";

/** What the overlay hands over with an instant capture it stored. */
export interface RefineJob {
  /** The stored capture. */
  id: number;
  /** The recognised lines as they came from the recogniser. */
  lines: OcrLine[];
  os: string;
  /** The instant part's moment, which the refined part keeps. */
  capturedAt: string;
  /** The format of the instant copy, in which the refined text replaces it. */
  format: Format;
  /** The serial number of our instant copy on the clipboard; null when nothing was copied (cleaners come first). */
  clipboard: number | null;
}

export interface RefineOutcome {
  refinement: Exclude<Refinement, "refining" | "no-model">;
  /** Why the model gave no usable answer, when it did not; null otherwise. */
  failure: unknown;
}

/** The serial number of our copy on the clipboard; null when the clipboard cannot say. */
export async function clipboardSerial(): Promise<number | null> {
  try {
    const ownership = await nativeBridge.clipboardOwnership();
    return ownership.owned ? ownership.serial : null;
  } catch {
    return null;
  }
}

/** Whether the clipboard still holds the copy with this serial number; a failed question counts as no. */
export async function stillHolds(serial: number): Promise<boolean> {
  try {
    const ownership = await nativeBridge.clipboardOwnership();
    return ownership.owned && ownership.serial === serial;
  } catch {
    return false;
  }
}

export interface Recopy {
  refinement: "copied" | "kept" | "refined";
  /** The copy of the refined capture, when one was made; null when the clipboard was left alone. */
  copy: CopyResult | null;
}

/**
 * Puts the refined capture on the clipboard in place of our instant copy `serial` (null: none was made), only while
 * the clipboard still holds that copy and `wanted()` still says yes.
 */
export async function replaceInstantCopy(
  refined: Capture,
  format: Format,
  serial: number | null,
  wanted: () => boolean = () => true,
): Promise<Recopy> {
  if (serial === null) return { refinement: "refined", copy: null };
  if (!(await stillHolds(serial)) || !wanted()) return { refinement: "kept", copy: null };
  const copy = await copyCaptures([refined], format);
  return { refinement: copy.copied ? "copied" : "refined", copy };
}

export class ModelNotReadyError extends Error {
  constructor() {
    super("The reading model is not ready");
  }
}

/**
 * The model's structure of lines that were laid out at once, keeping the instant part's moment. Rejects when the
 * model is not ready or its answers fail the checks.
 */
export async function modelPart(lines: readonly OcrLine[], os: string, capturedAt: string): Promise<Part> {
  const model = await nativeBridge.modelStatus();
  if (model.state !== "ready") throw new ModelNotReadyError();
  return structureCapture({ lines: [...lines] }, os, model, nativeBridge.runLlama, () => new Date(capturedAt));
}

export async function refineInstantCapture(db: DatabaseHandle, job: RefineJob): Promise<RefineOutcome> {
  let part;
  try {
    part = await modelPart(job.lines, job.os, job.capturedAt);
  } catch (failure) {
    return { refinement: "failed", failure };
  }
  // Deleted or cleaned meanwhile: what the user did to it stands.
  if (!(await refineCapture(db, job.id, part))) return { refinement: "failed", failure: null };
  await emitEvent("captures-changed");
  const refined = await getCapture(db, job.id);
  if (!refined) return { refinement: "refined", failure: null };
  const { refinement } = await replaceInstantCopy(refined, job.format, job.clipboard);
  return { refinement, failure: null };
}
