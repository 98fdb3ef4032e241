import { describe, expect, it } from "vitest";
import { DocumentError } from "../../import/errors";
import type { ImportProgress } from "../../import/document";
import type { DocumentSource } from "../../structure/tree";
import { paragraph, part, storedCapture } from "../../test-support/parts";
import {
  documentLine,
  documentPlan,
  documentsKeyAction,
  failureOf,
  fileSizeText,
  kindsLine,
  workingView,
} from "./documents";
import { modelLane } from "./modelLane";

describe("file size text", () => {
  it.each([
    [0, "1 KB"],
    [300, "1 KB"],
    [1536, "2 KB"],
    [1024 * 1024 - 1, "1024 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 * 1024, "5.3 MB"],
    [200 * 1024 * 1024, "200.0 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });
});

it("lists the kinds with 'or' before the last", () => {
  expect(kindsLine()).toBe("PDF, Word, PowerPoint, Markdown, Plain text or Rich text");
});

describe("failures", () => {
  it.each([
    ["unsupported", "Can't read this kind of file"],
    ["legacy_format", "This is an older Office file"],
    ["too_large", "This file is too large"],
    ["empty", "This file is empty"],
    ["damaged", "This file couldn't be opened"],
    ["encrypted", "This PDF is locked"],
    ["no_text", "No text in this document"],
    ["ocr_unavailable", "Text recognition isn't available"],
    ["structure_failed", "Couldn't lay this out"],
  ] as const)("a document error %s is headed %s", (code, headline) => {
    const error = new DocumentError(code, "The message.");
    expect(failureOf(error, error.message)).toEqual({ headline, sentence: "The message." });
  });

  it.each([
    [new Error("Tesseract failed"), "Tesseract failed"],
    ["The on-device model is not installed yet.", "The on-device model is not installed yet."],
    // A code that is not one of ours (a newer reader, a damaged object) is no document error to name.
    [Object.assign(new DocumentError("empty", "x"), { code: "constructor" }), "x"],
  ])("anything else is a general failure with its text (%s)", (error, sentence) => {
    expect(failureOf(error, sentence)).toEqual({ headline: "Couldn't read this document", sentence });
  });
});

describe("the working steps", () => {
  const report = (phase: ImportProgress["phase"], done: number, total: number, ocrPages = 0): ImportProgress => ({
    phase,
    done,
    total,
    ocrPages,
  });

  it.each([
    ["before any report", null, ["now", "Opening the file"], ["next", null], null],
    ["after the first of 30 pages", report("reading", 1, 30), ["now", "Page 2 of 30"], ["next", null], 3],
    ["after the last page", report("reading", 30, 30), ["now", "Page 30 of 30"], ["next", null], 100],
    ["a PDF without pages yet", report("reading", 0, 0), ["now", "Opening the file"], ["next", null], null],
    ["structuring starts", report("structuring", 0, 2), ["done", "Done"], ["now", "Part 1 of 2"], 0],
    ["after the last chunk", report("structuring", 2, 2), ["done", "Done"], ["now", "Part 2 of 2"], 100],
    ["no chunks at all", report("structuring", 0, 0), ["done", "Done"], ["now", "Taken from the file"], null],
  ] as const)("%s", (_, progress, reading, finding, bar) => {
    const view = workingView(progress);
    expect(view.steps.map((step) => [step.mark, step.detail])).toEqual([reading, finding]);
    expect(view.steps.map((step) => step.label)).toEqual(["Reading", "Finding headings, lists and tables"]);
    expect(view.bar).toBe(bar);
  });

  it.each([
    [0, null],
    [1, "1 page is an image, read with text recognition."],
    [30, "30 pages are images, read with text recognition."],
  ])("says so when %i pages were recognised", (ocrPages, note) => {
    expect(workingView(report("reading", 30, 30, ocrPages)).ocrNote).toBe(note);
    expect(workingView(report("structuring", 0, 3, ocrPages)).ocrNote).toBe(note);
  });
});

describe("the line under a document's name", () => {
  const source = (format: DocumentSource["format"], pages: number, ocrPages = 0): DocumentSource => ({
    kind: "document",
    format,
    name: "x",
    pages,
    ocrPages,
  });

  it.each([
    [source("pdf", 12, 3), "PDF · 12 pages · 3 recognised from images · 3 words"],
    [source("pdf", 1), "PDF · 1 page · 3 words"],
    [source("pptx", 1), "PowerPoint · 1 slide · 3 words"],
    [source("pptx", 9), "PowerPoint · 9 slides · 3 words"],
    [source("docx", 1), "Word · 3 words"],
    [source("txt", 1), "Plain text · 3 words"],
  ])("%j", (documentSource, line) => {
    const capture = storedCapture([part([paragraph("Three words here")], { source: documentSource })]);
    expect(documentLine(capture)).toBe(line);
  });

  it("counts one word as a word", () => {
    expect(documentLine(storedCapture([part([paragraph("Alone")], { source: source("md", 1) })]))).toBe(
      "Markdown · 1 word",
    );
  });
});

describe("keys", () => {
  const press = (key: string, command = false) => ({ key, ctrlKey: command, metaKey: false });
  const done = { working: false, canUseResult: true, hasTextSelection: false };
  const working = { working: true, canUseResult: false, hasTextSelection: false };
  const idle = { working: false, canUseResult: false, hasTextSelection: false };

  it.each([
    ["Escape while working stops", press("Escape"), working, { kind: "stop" }],
    ["Escape otherwise closes", press("Escape"), idle, { kind: "close" }],
    ["Control+O chooses a file", press("o", true), idle, { kind: "choose-file" }],
    ["Control+O (shifted) chooses a file", press("O", true), done, { kind: "choose-file" }],
    ["Control+O waits while a file is read", press("o", true), working, null],
    ["Control+C copies a read document", press("c", true), done, { kind: "copy" }],
    ["Control+C leaves a selection to the browser", press("c", true), { ...done, hasTextSelection: true }, null],
    ["Control+C has nothing to copy before a document", press("c", true), idle, null],
    ["3 chooses Markdown", press("3"), done, { kind: "format", format: "markdown" }],
    ["Control+3 is not a format key", press("3", true), done, null],
    ["5 is no format", press("5"), done, null],
    ["digits do nothing while a cleaning runs", press("1"), { ...done, canUseResult: false }, null],
  ] as const)("%s", (_, key, context, action) => {
    expect(documentsKeyAction(key, context)).toEqual(action);
  });

  it("takes Command as Control", () => {
    expect(documentsKeyAction({ key: "c", ctrlKey: false, metaKey: true }, done)).toEqual({ kind: "copy" });
  });
});

describe("the model lane", () => {
  function heldRunner() {
    const started: string[] = [];
    const release = new Map<string, () => void>();
    const run = (prompt: string) =>
      new Promise<string>((resolve) => {
        started.push(prompt);
        release.set(prompt, () => resolve(`answer to ${prompt}`));
      });
    return { run, started, release };
  }

  it("sends a request only after the one before it has come back, whichever runner sent it", async () => {
    const model = heldRunner();
    const lane = modelLane(model.run);
    const first = lane.runner()("first", "", []);
    const second = lane.runner(new AbortController().signal)("second", "", []);
    await Promise.resolve();
    expect(model.started).toEqual(["first"]);
    model.release.get("first")!();
    expect(await first).toBe("answer to first");
    await expect.poll(() => model.started).toEqual(["first", "second"]);
    model.release.get("second")!();
    expect(await second).toBe("answer to second");
  });

  it("drops a waiting request whose signal was set, and goes on after a failed one", async () => {
    const failing = modelLane(async (prompt) => {
      if (prompt === "bad") throw new Error("The model stopped");
      return "ok";
    });
    const stop = new AbortController();
    const bad = failing.runner()("bad", "", []);
    const dropped = failing.runner(stop.signal, () => new Error("Stopped"))("dropped", "", []);
    stop.abort();
    await expect(bad).rejects.toThrow("The model stopped");
    await expect(dropped).rejects.toThrow("Stopped");
    await expect(failing.runner()("next", "", [])).resolves.toBe("ok");
  });
});

describe("documentPlan", () => {
  it.each([
    ["refined", true, "refined"],
    ["refined", false, "no-model"],
    ["model", true, "model"],
    ["model", false, "needs-model"],
    ["instant", true, "instant"],
    ["instant", false, "instant"],
  ] as const)("%s with the model ready %s: %s", (mode, ready, plan) => {
    expect(documentPlan(mode, ready)).toBe(plan);
  });
});
