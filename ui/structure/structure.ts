// Structuring entry points: one area's recognised lines become one part, with
// a second identical attempt when the first answer is rejected or the run fails.

import { splitAtGaps, type ImageSize } from "./cells";
import { NoTextError, StructureFailedError } from "./errors";
import { ocrToLines, type CaptureResult, type InputLine } from "./input";
import { layoutStructure } from "./layout";
import { cleanModelOutput, type ModelRunner, type SamplingOptions } from "./model";
import { structureCall } from "./prompt";
import type { Part } from "./tree";
import { buildPart, type StructureMeta } from "./validate";

/** Asks the model about these lines and answers its cleaned output text. */
export type Asker = (lines: readonly InputLine[]) => Promise<string>;

export const STRUCTURE_ATTEMPTS = 2;

export async function structureLines(lines: readonly InputLine[], ask: Asker, meta: StructureMeta): Promise<Part> {
  if (lines.length === 0) throw new NoTextError();
  let lastFailure: unknown;
  for (let attempt = 0; attempt < STRUCTURE_ATTEMPTS; attempt++) {
    try {
      const answer = await ask(lines);
      return buildPart(lines, answer, meta);
    } catch (error) {
      lastFailure = error;
    }
  }
  throw new StructureFailedError(lastFailure);
}

/** An asker that sends the structuring request through the native runner. */
export function modelAsker(run: ModelRunner, options: SamplingOptions = {}): Asker {
  return async (lines) => {
    const request = structureCall(lines, options);
    return cleanModelOutput(await run(request.prompt, request.schema, request.args));
  };
}

export interface ModelIdentity {
  id: string;
  version: string;
}

/** The capture path: numbers the recognised lines and structures them into one part. */
export function structureCapture(
  result: CaptureResult,
  os: string,
  model: ModelIdentity,
  run: ModelRunner,
  now: () => Date = () => new Date(),
): Promise<Part> {
  const lines = ocrToLines(result.lines);
  // Fixed once, so a second attempt keeps the moment the user made the capture.
  const capturedAt = now();
  return structureLines(lines, modelAsker(run), {
    os,
    modelId: model.id,
    modelVersion: model.version,
    capturedAt,
  });
}

/**
 * The instant path: the recognised lines, table rows cut into cells at their gaps, laid out without the model.
 * `capturedAt` is the moment a later refinement by the model keeps too.
 */
export function instantCapture(result: CaptureResult, size: ImageSize, os: string, capturedAt: Date): Part {
  return layoutStructure(ocrToLines(splitAtGaps(result.lines, size)), { os, capturedAt });
}
