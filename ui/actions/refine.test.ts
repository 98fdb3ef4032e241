import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../native/ipc";
import { renderParts } from "../render/render";
import { getCapture, insertCapture, setCleaned } from "../store/captures";
import { instantCapture } from "../structure/structure";
import { createFakeNative, SAMPLE_LINES, type FakeNative } from "../test-support/fake-native";
import { copyCaptures } from "./copy";
import { refineInstantCapture, type RefineJob } from "./refine";

const CAPTURED_AT = "2025-05-01T08:00:00.000Z";
const REFINED_TEXT = "Quarterly report\n\nRevenue grew by four percent.";

let native: FakeNative;

beforeEach(async () => {
  native = await createFakeNative();
  setTransport(native);
});

afterEach(() => setTransport(null));

/** Stores an instant capture, copies it as the overlay does, and answers the job the overlay would hand over. */
async function instantStored(): Promise<RefineJob> {
  const part = instantCapture({ lines: SAMPLE_LINES }, { width: 300, height: 120 }, "linux", new Date(CAPTURED_AT));
  const id = await insertCapture(native.db, { parts: [part], format: "plain", kind: "capture" });
  await copyCaptures([(await getCapture(native.db, id))!], "plain");
  return { id, lines: SAMPLE_LINES, os: "linux", capturedAt: CAPTURED_AT, format: "plain", clipboard: 1 };
}

describe("refining an instant capture", () => {
  it.each([
    ["the clipboard still holds the instant copy", () => {}, 1, "copied", 2],
    ["the user copied something else since", () => native.copyElsewhere(), 1, "kept", 1],
    [
      "the clipboard holds a later copy of ours",
      () => native.invoke("clipboard:write_text", { text: "a later capture" }),
      1,
      "kept",
      2,
    ],
    ["nothing was copied (cleaners come first)", () => {}, null, "refined", 1],
    [
      "the clipboard cannot say whether it is ours",
      () =>
        native.handle("clipboard_ownership", () => {
          throw "no display";
        }),
      1,
      "kept",
      1,
    ],
  ] as const)(
    "%s: the row is refined, and the clipboard ends as it should",
    async (_name, meanwhile, serial, refinement, copies) => {
      const job = { ...(await instantStored()), clipboard: serial };
      await meanwhile();
      expect(await refineInstantCapture(native.db, job)).toEqual({ refinement, failure: null });
      const row = await getCapture(native.db, job.id);
      expect(row).toMatchObject({ modelId: "qwen3-4b-instruct-2507", plainText: REFINED_TEXT });
      // The moment of the capture stays that of the instant part.
      expect(row!.parts[0].meta.capturedAt).toBe(CAPTURED_AT);
      expect(native.clipboard).toHaveLength(copies);
      if (refinement === "copied") expect(native.clipboard[1].text).toBe(renderParts(row!.parts, "plain").text);
      expect(await native.captureCount()).toBe(1);
    },
  );

  it.each([
    [
      "the model is not ready",
      () => native.handle("model_status", () => ({ state: "missing", id: "m", version: "v" })),
    ],
    [
      "both answers fail the checks",
      () => native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}'),
    ],
    [
      "the model run fails",
      () =>
        native.handle("run_llama", () => {
          throw "llama-completion exited with status 1";
        }),
    ],
  ])("keeps the instant capture and the clipboard when %s", async (_name, configure) => {
    const job = await instantStored();
    const before = await getCapture(native.db, job.id);
    configure();
    const outcome = await refineInstantCapture(native.db, job);
    expect(outcome.refinement).toBe("failed");
    expect(outcome.failure).not.toBeNull();
    expect(await getCapture(native.db, job.id)).toEqual(before);
    expect(native.clipboard).toHaveLength(1);
    expect(native.events.map((sent) => sent.event)).not.toContain("captures-changed");
  });

  it("leaves a capture cleaned meanwhile, and the clipboard, as they are", async () => {
    const job = await instantStored();
    const cleanedParts = (await getCapture(native.db, job.id))!.parts;
    await setCleaned(native.db, job.id, {
      cleaners: ["secrets"],
      parts: cleanedParts,
      report: { cleaners: ["secrets"], replaced: {}, terms: 0, rewritten: 0, changed: null },
      at: CAPTURED_AT,
    });
    expect(await refineInstantCapture(native.db, job)).toEqual({ refinement: "failed", failure: null });
    expect((await getCapture(native.db, job.id))!.modelId).toBe("layout");
    expect(native.clipboard).toHaveLength(1);
  });
});
