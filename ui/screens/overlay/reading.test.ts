import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../../native/ipc";
import { renderParts } from "../../render/render";
import { getCapture } from "../../store/captures";
import { forgetDatabase } from "../../native/database";
import { saveSetting } from "../../store/settings";
import { createFakeNative, gate, READY_MODEL, SAMPLE_LINES, type FakeNative } from "../../test-support/fake-native";
import { readingFailureCard } from "./errors";
import { readSelection, type ReadingRequest } from "./reading";

const selection = { x: 40, y: 30, w: 300, h: 120 };
const view = { width: 1280, height: 800 };

let native: FakeNative;

beforeEach(async () => {
  native = await createFakeNative();
  setTransport(native);
  forgetDatabase();
});

afterEach(() => {
  setTransport(null);
  forgetDatabase();
});

function request(extra: Partial<ReadingRequest> = {}): ReadingRequest {
  return { selection, mode: "single", view, cancelled: () => false, ...extra };
}

describe("reading a selection", () => {
  it("lays the lines out, stores, copies and hands the capture to the engine for refining before the panel", async () => {
    expect(await readSelection(request())).toBe("shown");

    expect(native.commands()).toEqual([
      "app_info",
      "model_status",
      "capture_selection",
      "clipboard:write_text",
      "clipboard_ownership",
      "event:emit_to",
      "event:emit",
      "show_panel",
    ]);
    expect(await native.setting("lastAutoCopy")).toBe('{"id":1,"auto":"copied","message":null,"refine":"refining"}');
    const capture = await getCapture(native.db, 1);
    expect(capture).toMatchObject({ kind: "capture", format: "plain", modelId: "layout" });
    expect(native.clipboard).toEqual([{ text: renderParts(capture!.parts, "plain").text }]);
    const [job] = native.events;
    expect(job).toMatchObject({ event: "refine-capture", label: "engine" });
    // The job carries the lines as recognised and the serial of the copy just made, which the refinement may replace.
    expect(job.payload).toMatchObject({ id: 1, lines: SAMPLE_LINES, os: "linux", format: "plain", clipboard: 1 });
  });

  it("hands no clipboard serial over when the copy is left to the cleaners or refused", async () => {
    await saveSetting(native.db, "cleaners", "secrets");
    await readSelection(request());
    expect(native.events[0].payload).toMatchObject({ id: 1, clipboard: null });
    expect(await native.setting("lastAutoCopy")).toBe('{"id":1,"auto":"cleaning","message":null,"refine":"refining"}');

    await saveSetting(native.db, "cleaners", "");
    native.handle("clipboard:write_text", () => {
      throw "no clipboard owner";
    });
    await readSelection(request());
    expect(native.events.filter((sent) => sent.label === "engine")[1].payload).toMatchObject({
      id: 2,
      clipboard: null,
    });
  });

  it("hands the laid-out area with its lines to the collect window, which refines it, and stores nothing", async () => {
    expect(await readSelection(request({ mode: "collect" }))).toBe("collected");
    expect(await native.captureCount()).toBe(0);
    expect(native.clipboard).toEqual([]);
    expect(native.commands()).not.toContain("show_panel");
    expect(native.commands()).not.toContain("run_llama");
    expect(native.commands().slice(-2)).toEqual(["event:emit_to", "close_overlay"]);
    expect(native.events).toHaveLength(1);
    const sent = native.events[0];
    expect(sent).toMatchObject({ event: "collect-region", label: "collect" });
    expect(sent.payload).toMatchObject({ part: { meta: { modelId: "layout" } }, lines: SAMPLE_LINES });
    // The region is remembered in every mode.
    expect(await native.setting("lastRegion")).not.toBeNull();
  });

  it.each([
    ["instant", "ready", "layout"],
    ["refined", "missing", "layout"],
  ])("hands a final area over under %s with the model %s", async (structure, state, modelId) => {
    await saveSetting(native.db, "structure", structure);
    if (state !== "ready") native.handle("model_status", () => ({ ...READY_MODEL, state }));
    await readSelection(request({ mode: "collect" }));
    const { payload } = native.events[0];
    expect(payload).toMatchObject({ meta: { modelId } });
    expect(payload).not.toHaveProperty("lines");
  });
});

describe("reading a selection with the model only", () => {
  beforeEach(() => saveSetting(native.db, "structure", "model"));

  it("crops, structures, stores, copies, announces and shows the panel, in that order", async () => {
    expect(await readSelection(request())).toBe("shown");

    expect(native.commands()).toEqual([
      "app_info",
      "model_status",
      "capture_selection",
      "run_llama",
      "clipboard:write_text",
      "event:emit",
      "show_panel",
    ]);
    expect(native.argsOf("capture_selection")).toEqual([{ x: 40, y: 30, w: 300, h: 120, viewWidth: 1280 }]);
    expect(await native.setting("lastRegion")).toBe('{"x":40,"y":30,"w":300,"h":120,"viewW":1280,"viewH":800}');
    expect(await native.setting("lastAutoCopy")).toBe('{"id":1,"auto":"copied","message":null}');
    expect(native.events).toEqual([{ event: "captures-changed", payload: null }]);
    expect(native.argsOf("show_panel")).toEqual([{ captureId: 1, selection }]);

    const capture = await getCapture(native.db, 1);
    expect(capture).toMatchObject({ kind: "capture", format: "plain", os: "linux", modelId: "qwen3-4b-instruct-2507" });
    expect(capture!.parts[0].blocks.map((block) => block.type)).toEqual(["heading", "paragraph"]);
    expect(native.clipboard).toEqual([{ text: renderParts(capture!.parts, "plain").text }]);
    expect(native.clipboard[0].text).toContain("Revenue grew by four percent.");
  });

  it("stores and copies in the default format", async () => {
    await saveSetting(native.db, "defaultFormat", "rich");
    await readSelection(request());
    const capture = await getCapture(native.db, 1);
    expect(capture!.format).toBe("rich");
    expect(native.clipboard).toHaveLength(1);
    expect(native.clipboard[0].html).toContain("Quarterly report");
  });

  it("leaves the copy to the panel when cleaners are switched on", async () => {
    await saveSetting(native.db, "cleaners", "secrets,tone");
    expect(await readSelection(request())).toBe("shown");
    expect(await native.captureCount()).toBe(1);
    expect(native.clipboard).toEqual([]);
    expect(await native.setting("lastAutoCopy")).toBe('{"id":1,"auto":"cleaning","message":null}');
    expect(native.commands().slice(-2)).toEqual(["event:emit", "show_panel"]);
  });

  it("still stores the capture and opens the panel when the clipboard refuses", async () => {
    native.handle("clipboard:write_text", () => {
      throw "no clipboard owner";
    });
    expect(await readSelection(request())).toBe("shown");
    expect(await native.captureCount()).toBe(1);
    expect(JSON.parse((await native.setting("lastAutoCopy"))!)).toEqual({
      id: 1,
      auto: "clipboard",
      message: "The clipboard refused the copy: no clipboard owner",
    });
    expect(native.argsOf("show_panel")).toHaveLength(1);
  });

  it("hands the area to the collect window in collect mode and stores nothing", async () => {
    expect(await readSelection(request({ mode: "collect" }))).toBe("collected");
    expect(await native.captureCount()).toBe(0);
    expect(native.clipboard).toEqual([]);
    expect(native.commands()).not.toContain("show_panel");
    expect(native.commands().slice(-2)).toEqual(["event:emit_to", "close_overlay"]);
    expect(native.events).toHaveLength(1);
    const sent = native.events[0];
    expect(sent).toMatchObject({ event: "collect-region", label: "collect" });
    expect((sent.payload as { blocks: unknown[] }).blocks).toHaveLength(2);
    // The region is remembered in every mode.
    expect(await native.setting("lastRegion")).not.toBeNull();
  });

  it("asks the model twice and stores nothing when both answers fail the checks", async () => {
    native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}');
    const failure = await readSelection(request()).catch((error: unknown) => error);
    expect(readingFailureCard(failure).headline).toBe("Couldn't lay this out");
    expect(native.argsOf("run_llama")).toHaveLength(2);
    expect(await native.captureCount()).toBe(0);
    expect(native.clipboard).toEqual([]);
    expect(await native.setting("lastAutoCopy")).toBeNull();
  });

  it("never asks the model when nothing was recognised", async () => {
    native.handle("capture_selection", () => ({ lines: [], width: 10, height: 10 }));
    const failure = await readSelection(request()).catch((error: unknown) => error);
    expect(readingFailureCard(failure)).toEqual({
      headline: "No text found here",
      sentence: "Try a larger area, or one where the text is sharper. Nothing was copied.",
    });
    expect(native.commands()).not.toContain("run_llama");
    expect(await native.captureCount()).toBe(0);
  });

  it("passes a native failure on word for word", async () => {
    native.handle("capture_selection", () => {
      throw "tesseract exited with status 1: Error opening data file";
    });
    const failure = await readSelection(request()).catch((error: unknown) => error);
    expect(readingFailureCard(failure)).toEqual({
      headline: "Couldn't read this area",
      sentence: "tesseract exited with status 1: Error opening data file",
    });
  });

  it("goes no further once the user has cancelled during recognition", async () => {
    const held = gate();
    let cancelled = false;
    native.handle("capture_selection", async () => {
      await held.promise;
      return { lines: SAMPLE_LINES, width: 300, height: 120 };
    });
    const reading = readSelection(request({ cancelled: () => cancelled }));
    await new Promise((resolve) => setTimeout(resolve, 10));
    cancelled = true;
    held.open();
    expect(await reading).toBe("cancelled");
    expect(native.commands()).not.toContain("run_llama");
    expect(native.commands()).not.toContain("show_panel");
    expect(await native.captureCount()).toBe(0);
  });

  it("announces a capture stored just before the cancel but neither copies it nor shows the panel", async () => {
    let cancelled = false;
    native.handle("run_llama", () => {
      // The user presses Escape while the model runs; the answer still arrives.
      cancelled = true;
      return '{"blocks":[{"type":"paragraph","lineIds":[0,1]}],"dropped":[]}';
    });
    expect(await readSelection(request({ cancelled: () => cancelled }))).toBe("cancelled");
    expect(await native.captureCount()).toBe(0);
    expect(native.events).toEqual([]);

    native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0,1]}],"dropped":[]}');
    const insertThenCancel = { done: false };
    const originalInvoke = native.invoke.bind(native);
    native.invoke = async (cmd, args) => {
      const answer = await originalInvoke(cmd, args);
      if (cmd === "sql:execute" && String(args.query).startsWith("INSERT INTO captures")) insertThenCancel.done = true;
      return answer;
    };
    expect(await readSelection(request({ cancelled: () => insertThenCancel.done }))).toBe("cancelled");
    expect(await native.captureCount()).toBe(1);
    expect(native.clipboard).toEqual([]);
    expect(native.events).toEqual([{ event: "captures-changed", payload: null }]);
    expect(native.commands()).not.toContain("show_panel");
  });
});

describe("readingFailureCard", () => {
  it.each([
    ["No text found in this selection", "No text found here"],
    [new Error("No text found in this selection"), "No text found here"],
    [new Error("Couldn't structure this capture. Nothing was copied."), "Couldn't lay this out"],
    ["Couldn't structure this capture. Nothing was copied.", "Couldn't lay this out"],
  ])("%s reads as %s", (failure, headline) => {
    expect(readingFailureCard(failure).headline).toBe(headline);
  });

  it("shows any other failure through errorText", () => {
    expect(readingFailureCard(new Error("disk full"))).toEqual({
      headline: "Couldn't read this area",
      sentence: "disk full",
    });
    expect(readingFailureCard({ odd: true })).toEqual({
      headline: "Couldn't read this area",
      sentence: "Something went wrong",
    });
  });
});
