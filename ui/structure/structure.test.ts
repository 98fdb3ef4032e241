import { describe, expect, it } from "vitest";
import { NoTextError, StructureError, StructureFailedError } from "./errors";
import { exampleAnswer, exampleOcr } from "./fixtures/example";
import { ocrToLines } from "./input";
import type { ModelRequest } from "./model";
import { structureCall } from "./prompt";
import { structureCapture, structureLines } from "./structure";

const model = { id: "qwen3-4b-instruct-2507-q4_k_m", version: "2507" };
const meta = { os: "linux", modelId: model.id, modelVersion: model.version, capturedAt: "2025-05-06T07:08:09.010Z" };

/** A runner that answers the given outputs in turn (an Error rejects) and records every request. */
function cannedRunner(outputs: (string | Error)[]) {
  const requests: ModelRequest[] = [];
  const run = async (prompt: string, schema: string, args: string[]) => {
    requests.push({ prompt, schema, args });
    const next = outputs[requests.length - 1];
    if (next === undefined) throw new Error("no more canned answers");
    if (next instanceof Error) throw next;
    return next;
  };
  return { run, requests };
}

describe("structureLines", () => {
  const lines = ocrToLines(exampleOcr);

  it("fails at once without lines and never asks the model", async () => {
    let asked = 0;
    const failure = structureLines([], async () => (asked++, exampleAnswer), meta);
    await expect(failure).rejects.toBeInstanceOf(NoTextError);
    await expect(failure).rejects.toMatchObject({
      name: "NoTextError",
      code: "no_text",
      message: "No text found in this selection",
    });
    expect(asked).toBe(0);
  });

  it("takes the second attempt when the first answer is rejected", async () => {
    const answers = ['{"blocks":[],"dropped":[]}', exampleAnswer];
    const asked: unknown[] = [];
    const part = await structureLines(lines, async (sent) => (asked.push(sent), answers[asked.length - 1]), meta);
    expect(asked).toEqual([lines, lines]);
    expect(part.meta.blockCount).toBe(8);
    expect(part.meta.capturedAt).toBe(meta.capturedAt);
  });

  it("stops after two failures with the last failure as the cause", async () => {
    let asked = 0;
    const answers = ["not json", '{"blocks":[{"type":"code","lineIds":[0]}],"dropped":[]}'];
    const failure = structureLines(lines, async () => answers[asked++], meta);
    await expect(failure).rejects.toBeInstanceOf(StructureFailedError);
    const error = (await failure.catch((e: unknown) => e)) as StructureFailedError;
    expect(error.name).toBe("StructureFailedError");
    expect(error.code).toBe("structure_failed");
    expect(error.message).toBe("Couldn't structure this capture. Nothing was copied.");
    expect(error.cause).toBeInstanceOf(StructureError);
    expect((error.cause as StructureError).code).toBe("line_unaccounted");
    expect(asked).toBe(2);
  });
});

describe("structureCapture", () => {
  it("sends the same request twice, cleans the output and stamps the time once", async () => {
    const { run, requests } = cannedRunner([
      new Error("The model run timed out"),
      `\n${exampleAnswer}\n[end of text]\n`,
    ]);
    let clock = 0;
    const part = await structureCapture({ lines: exampleOcr }, "linux", model, run, () => {
      clock++;
      return new Date(Date.UTC(2025, 4, 6, 7, 8, 9, 10));
    });
    expect(clock).toBe(1);
    expect(requests).toHaveLength(2);
    expect(requests[1]).toEqual(requests[0]);
    expect(requests[0]).toEqual(structureCall(ocrToLines(exampleOcr)));
    expect(part.meta).toEqual({
      wordCount: 36,
      lineCount: 14,
      blockCount: 8,
      capturedAt: "2025-05-06T07:08:09.010Z",
      os: "linux",
      modelId: model.id,
      modelVersion: "2507",
    });
  });

  it("keeps the runner's error as the cause when both runs fail", async () => {
    const { run, requests } = cannedRunner([new Error("first"), new Error("Model is not ready")]);
    const error = await structureCapture({ lines: exampleOcr }, "linux", model, run).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(StructureFailedError);
    expect((error as Error).cause).toEqual(new Error("Model is not ready"));
    expect(requests).toHaveLength(2);
  });

  it("fails with no text for an empty area without running the model", async () => {
    const { run, requests } = cannedRunner([exampleAnswer]);
    await expect(structureCapture({ lines: [] }, "linux", model, run)).rejects.toBeInstanceOf(NoTextError);
    expect(requests).toHaveLength(0);
  });
});
