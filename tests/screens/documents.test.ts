// The documents window in headless Chromium: files dropped or chosen are read by the page's own readers (pdf.js with
// its worker for PDFs), the simulated native side answers the model and recognises page images with real Tesseract,
// and the database, clipboard and events are read back in Node.

import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import type { Script } from "../../ui/clean/fixtures/scripted-run";
import { scriptedRun } from "../../ui/clean/fixtures/scripted-run";
import { layoutByText, promptLines } from "../../ui/import/testing/model";
import { docxOf, para } from "../../ui/import/testing/packages";
import { writePdf } from "../../ui/import/testing/pdf-writer";
import { fixtureBytes } from "../../ui/import/testing/summary";
import { tesseractLines } from "../../ui/import/testing/tesseract";
import { renderParts } from "../../ui/render/render";
import { captureTitle, getCapture, listCaptures, type Capture } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import { gate, READY_MODEL } from "../../ui/test-support/fake-native";
import { UNUSABLE_MODEL_ANSWERS, screenSuite } from "./harness";

const suite = screenSuite();

// Most tests here follow the model-first flow ("Model only"); the instant flow, the default, has its own tests below.
beforeEach(() => saveSetting(suite.native.db, "structure", "model"));

interface DroppedFile {
  name: string;
  bytes: Uint8Array;
}

async function open(): Promise<Page> {
  const page = await suite.open("#/documents", { viewport: { width: 440, height: 580 } });
  await page.waitForSelector(".documents[data-ready]");
  return page;
}

/** Drops files on the window the way a file manager does: enter, over, drop. */
async function drop(page: Page, ...files: DroppedFile[]): Promise<void> {
  const encoded = files.map((file) => ({ name: file.name, data: Buffer.from(file.bytes).toString("base64") }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const file of list) {
      transfer.items.add(new File([Uint8Array.from(atob(file.data), (c) => c.charCodeAt(0))], file.name));
    }
    const target = document.querySelector(".card-header") ?? document.body;
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, encoded);
}

/** Every text the step details showed, in order, from now on. */
async function recordSteps(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { seenSteps: string[] }).seenSteps = seen;
    new MutationObserver(() => {
      const details = [...document.querySelectorAll(".step-detail")].map((node) => node.textContent).join(" | ");
      if (details && seen[seen.length - 1] !== details) seen.push(details);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  return () => page.evaluate(() => (window as unknown as { seenSteps: string[] }).seenSteps);
}

/** Answers structuring requests by reading the lines ("# " headings, "- " items, paragraphs) and cleaning ones by script. */
function answerModel(script: Script = {}) {
  const cleaner = scriptedRun(script);
  const structured: number[] = [];
  suite.native.handle("run_llama", (args) => {
    const prompt = String(args.prompt);
    const schema = JSON.parse(String(args.schema)) as { required: string[] };
    if (schema.required[0] !== "blocks") return cleaner.run(prompt, String(args.schema), args.args as string[]);
    const lines = promptLines(prompt);
    structured.push(lines.length);
    return JSON.stringify(layoutByText(lines));
  });
  return { structured, cleaning: cleaner.requests };
}

function recogniseWithTesseract() {
  suite.native.handle("ocr_image", (_args, body) => tesseractLines(new Uint8Array(body as Buffer)));
}

const fixture = (name: string): DroppedFile => ({ name, bytes: fixtureBytes(name) });

async function onlyCapture(): Promise<Capture> {
  const captures = await listCaptures(suite.native.db);
  expect(captures).toHaveLength(1);
  return captures[0];
}

const chip = (page: Page) => page.locator(".status-chip");
const dropTitle = (page: Page) => page.locator(".drop-title");
const alertView = (page: Page) => page.locator(".state-view[role=alert]");

async function waitForDone(page: Page): Promise<void> {
  await page.waitForSelector(".documents.is-done .result-title h1", { timeout: 20_000 });
}

describe("opening", () => {
  it("shows the drop target with the kinds, the note and the key of the chooser", async () => {
    const page = await open();
    expect(await page.getByRole("dialog", { name: "Documents" }).count()).toBe(1);
    expect(await dropTitle(page).textContent()).toBe("Drop a document");
    expect(await page.locator(".drop-kinds").textContent()).toBe(
      "PDF, Word, PowerPoint, Markdown, Plain text or Rich text",
    );
    expect(await page.locator(".drop-choose").textContent()).toBe("Choose a file CtrlO");
    expect(await page.locator(".documents-note").textContent()).toBe(
      "Read on this device, page by page. Long files take a minute or two.",
    );
    expect(await chip(page).textContent()).toBe("Documents");
    expect(await page.locator("input[type=file]").getAttribute("accept")).toBe(
      ".pdf,.docx,.pptx,.md,.markdown,.txt,.text,.rtf",
    );
    expect(await page.getByRole("button", { name: "Read another document" }).count()).toBe(0);
  });

  it.each([["at start"], ["when a file is dropped"]])(
    "asks for the model %s and sends the user to the welcome",
    async (when) => {
      if (when === "at start") suite.native.handle("model_status", () => ({ ...READY_MODEL, state: "missing" }));
      const page = await open();
      if (when !== "at start") {
        suite.native.handle("model_status", () => ({ ...READY_MODEL, state: "partial" }));
        await drop(page, fixture("sample.docx"));
      }
      const card = alertView(page);
      await expect.poll(() => card.locator("h2").textContent()).toBe("One more step");
      expect(await card.locator("p").textContent()).toBe(
        "Lumiscribe needs its reading model before it can read documents. It's a one-time download that runs on this device.",
      );
      await page.getByRole("button", { name: "Set it up" }).click();
      await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "documents" }]);
      expect(suite.native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
      expect(await suite.native.captureCount()).toBe(0);
    },
  );

  it("says it couldn't start when the native side fails", async () => {
    suite.native.handle("app_info", () => {
      throw "The program is shutting down";
    });
    const page = await open();
    expect(await alertView(page).locator("h2").textContent()).toBe("Couldn't start");
    expect(await alertView(page).locator("p").textContent()).toBe("The program is shutting down");
    expect(suite.native.reports.map((report) => report.message)).toEqual([
      "opening the documents window: The program is shutting down",
    ]);
  });
});

describe("reading a document", () => {
  it.each([
    // A Word document's structure comes from the file: no model call, straight to "Taken from the file".
    ["sample.docx", fixture("sample.docx"), "plain", "Quarterly report"],
    // Without a heading, the file name is the entry's title; the copy is in the default format.
    [
      "notes.docx",
      { name: "notes.docx", bytes: docxOf(para("Just a line of text without any heading.")) },
      "markdown",
      "notes.docx",
    ],
  ] as const)("stores and copies %s without the model", async (name, file, format, title) => {
    await saveSetting(suite.native.db, "defaultFormat", format);
    const page = await open();
    const steps = await recordSteps(page);
    await drop(page, file);
    await waitForDone(page);

    const capture = await onlyCapture();
    expect(capture).toMatchObject({ kind: "document", sourceName: name, format });
    expect(capture.parts[0].meta.source).toMatchObject({ kind: "document", format: "docx", name });
    expect(captureTitle(capture)).toBe(title);
    expect(suite.native.clipboard).toEqual([{ text: renderParts(capture.parts, format).text }]);
    expect(suite.native.events.map((event) => event.event)).toContain("captures-changed");
    expect(suite.native.commands()).not.toContain("run_llama");
    expect(await steps()).toEqual(["Opening the file", "Done | Taken from the file"]);

    expect(await page.locator(".result-title h1").textContent()).toBe(name);
    expect(await page.locator(".result-title h1").getAttribute("title")).toBe(name);
    expect(await page.locator(".result-meta").textContent()).toBe(`Word · ${capture.wordCount} words`);
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe(
      format === "plain" ? "Plain" : "Markdown",
    );
    expect(await page.locator(".result-body").textContent()).toBe(renderParts(capture.parts, format).text);
    expect(await chip(page).textContent()).toBe(`Copied as ${format === "plain" ? "plain text" : "Markdown"}`);
  });

  it("reads a text PDF chosen with Control+O page by page, then structures it", async () => {
    const model = answerModel();
    const page = await open();
    const steps = await recordSteps(page);
    // Bounded below the test's own limit, so that a chooser that never opens is named as such.
    const chooser = page.waitForEvent("filechooser", { timeout: 10_000 });
    await page.keyboard.press("Control+o");
    const file = fixture("report.pdf");
    await (await chooser).setFiles({ name: file.name, mimeType: "application/pdf", buffer: Buffer.from(file.bytes) });
    await waitForDone(page);

    const capture = await onlyCapture();
    expect(model.structured.length).toBeGreaterThan(0);
    expect(await steps()).toEqual([
      "Opening the file",
      "Page 2 of 2",
      ...model.structured.map((_, i) => `Done | Part ${i + 1} of ${model.structured.length}`),
    ]);
    expect(await page.locator(".result-meta").textContent()).toBe(`PDF · 2 pages · ${capture.wordCount} words`);
    expect(suite.native.clipboard[0].text).toContain("Annual review");
    expect(suite.native.clipboard[0].text).toBe(renderParts(capture.parts, "plain").text);
  });

  it("recognises a scanned page, shows it at work, and notes it on the document", async () => {
    recogniseWithTesseract();
    const held = gate();
    suite.native.handle("run_llama", async (args) => {
      await held.promise;
      return JSON.stringify(layoutByText(promptLines(String(args.prompt))));
    });
    const page = await open();
    await drop(page, fixture("scan.pdf"));

    await expect
      .poll(() => page.locator(".step-detail").allTextContents(), { timeout: 20_000 })
      .toEqual(["Done", "Part 1 of 1"]);
    expect(await chip(page).textContent()).toBe("Reading");
    expect(await page.locator(".file-name").textContent()).toBe("scan.pdf");
    expect(await page.locator(".file-name").getAttribute("title")).toBe("scan.pdf");
    expect(await page.locator(".file-size").textContent()).toBe("14 KB");
    expect(await page.locator(".import-step").evaluateAll((steps) => steps.map((s) => s.dataset.mark))).toEqual([
      "done",
      "now",
    ]);
    expect(await page.locator(".ocr-note").textContent()).toBe("1 page is an image, read with text recognition.");
    expect(await page.getByRole("progressbar", { name: "Reading the document" }).getAttribute("aria-valuenow")).toBe(
      "0",
    );
    // The clean button waits while a file is read.
    expect(await page.getByRole("button", { name: "Clean", exact: true }).isDisabled()).toBe(true);
    expect(suite.native.commands().filter((cmd) => cmd === "ocr_image")).toHaveLength(1);

    held.open();
    await waitForDone(page);
    const capture = await onlyCapture();
    expect(await page.locator(".result-meta").textContent()).toBe(
      `PDF · 1 page · 1 recognised from images · ${capture.wordCount} words`,
    );
    expect(capture.plainText).toContain("Meeting notes");
  });
});

/** A long PDF: every page a heading and two lines. */
function longPdf(pages: number): Uint8Array {
  return writePdf(
    Array.from({ length: pages }, (_, i) => ({
      texts: [
        { x: 72, y: 700, size: 20, text: `Chapter ${i + 1}` },
        { x: 72, y: 660, size: 11, text: "The work went on through the year, page after page of it." },
        { x: 72, y: 640, size: 11, text: "Nothing in it is long enough to matter on its own." },
      ],
    })),
  );
}

describe("stopping", () => {
  it.each([
    ["Escape", (page: Page) => page.keyboard.press("Escape")],
    ["Stop", (page: Page) => page.getByRole("button", { name: "Stop" }).click()],
  ])("%s while a 500-page file is read shows the drop target again and stores nothing", async (_, stop) => {
    answerModel();
    const page = await open();
    await drop(page, { name: "long.pdf", bytes: longPdf(500) });
    await expect
      .poll(() => page.locator(".step-detail").first().textContent(), { timeout: 20_000 })
      .toMatch(/^Page ([3-9]|\d\d+) of 500$/);
    // A second file while the first is read is ignored.
    await drop(page, fixture("sample.docx"));
    expect(await page.locator(".file-name").textContent()).toBe("long.pdf");

    await stop(page);
    expect(await dropTitle(page).textContent()).toBe("Drop a document");
    await page.waitForTimeout(500);
    expect(await page.locator(".documents.is-idle").count()).toBe(1);
    expect(await suite.native.captureCount()).toBe(0);
    expect(suite.native.commands()).not.toContain("run_llama");
    expect(suite.native.clipboard).toEqual([]);

    // The window is usable again at once.
    await drop(page, fixture("sample.docx"));
    await waitForDone(page);
    expect((await onlyCapture()).sourceName).toBe("sample.docx");
  });

  it("drops the answer of a model run that was under way when the window was closed", async () => {
    const held = gate();
    suite.native.handle("run_llama", async (args) => {
      await held.promise;
      return JSON.stringify(layoutByText(promptLines(String(args.prompt))));
    });
    const page = await open();
    await drop(page, { name: "notes.txt", bytes: new TextEncoder().encode("First line\nSecond line\n") });
    await expect.poll(() => suite.native.commands()).toContain("run_llama");
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "documents" }]);
    held.open();
    await page.waitForTimeout(500);
    expect(await suite.native.captureCount()).toBe(0);
    expect(suite.native.clipboard).toEqual([]);
    expect(suite.native.commands().filter((cmd) => cmd === "run_llama")).toHaveLength(1);
  });

  it("reads only the first of two dropped files", async () => {
    const page = await open();
    await drop(page, fixture("sample.docx"), fixture("office.docx"));
    await waitForDone(page);
    expect((await onlyCapture()).sourceName).toBe("sample.docx");
  });
});

const report = fixtureBytes("report.pdf");

describe("bad input", () => {
  it.each([
    [
      "a truncated PDF",
      { name: "report.pdf", bytes: report.subarray(0, report.length >> 1) },
      "This file couldn't be opened",
      "This PDF could not be opened. It may be damaged.",
    ],
    [
      "a password-protected PDF",
      fixture("report-locked.pdf"),
      "This PDF is locked",
      "This PDF is password protected. Open it, save a copy without the password, and drop that.",
    ],
    [
      // Pages that are only a picture in which recognition finds no text.
      "pages that are only images, without text",
      { name: "blank-scan.pdf", bytes: writePdf([{ picture: true }, { picture: true }]) },
      "No text in this document",
      "No text was found in this PDF.",
    ],
    [
      "a kind that is not read",
      { name: "photo.png", bytes: Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a) },
      "Can't read this kind of file",
      "Lumiscribe reads PDF, Word, PowerPoint, Markdown, Plain text, Rich text files. This one isn't one of those.",
    ],
    ["an empty file", { name: "empty.txt", bytes: new Uint8Array() }, "This file is empty", "This file is empty."],
    [
      "an old Word file",
      { name: "old.doc", bytes: Uint8Array.of(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1) },
      "This is an older Office file",
      "This is an older Office file. Open it and save it as Word (.docx), then drop it again.",
    ],
    [
      "lines the model cannot lay out",
      { name: "notes.txt", bytes: new TextEncoder().encode("A line the model cannot place\nand another\n") },
      "Couldn't lay this out",
      "Couldn't structure part of this document. Nothing was copied.",
    ],
  ])("%s: its error, nothing stored, and Back to the drop target", async (label, file, headline, sentence) => {
    suite.native.handle("ocr_image", () => []);
    suite.native.handle("run_llama", () => "not a layout");
    const page = await open();
    await drop(page, file);
    const card = alertView(page);
    await expect.poll(() => card.locator("h2").textContent(), { timeout: 20_000 }).toBe(headline);
    expect(await card.locator("p").textContent()).toBe(sentence);
    expect(await chip(page).textContent()).toBe("Documents");
    expect(await suite.native.captureCount()).toBe(0);
    expect(suite.native.clipboard).toEqual([]);
    expect(suite.native.reports).toEqual([]);

    await page.getByRole("button", { name: "Back" }).click();
    expect(await dropTitle(page).textContent()).toBe("Drop a document");
  });

  it("shows a failed recognition as a general failure, reports it, and reads the next file chosen", async () => {
    suite.native.handle("ocr_image", () => {
      throw "Tesseract is not installed";
    });
    const page = await open();
    await drop(page, fixture("scan.pdf"));
    const card = alertView(page);
    await expect.poll(() => card.locator("h2").textContent(), { timeout: 20_000 }).toBe("Couldn't read this document");
    expect(await card.locator("p").textContent()).toBe("Tesseract is not installed");
    expect(suite.native.reports.map((entry) => entry.message)).toEqual([
      "importing a document: Tesseract is not installed",
    ]);

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Choose another file" }).click();
    const file = fixture("office.docx");
    await (
      await chooser
    ).setFiles({ name: file.name, mimeType: "application/octet-stream", buffer: Buffer.from(file.bytes) });
    await waitForDone(page);
    expect((await onlyCapture()).sourceName).toBe("office.docx");
  });
});

describe("a read document", () => {
  it("switches formats, copies, shows the entry in Captures and reads another", async () => {
    const page = await open();
    await drop(page, fixture("office.docx"));
    await waitForDone(page);
    const capture = await onlyCapture();

    await page.keyboard.press("3");
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Markdown");
    // Once the flash of the automatic copy is over.
    await expect.poll(() => page.locator(".result-copy").textContent(), { timeout: 4000 }).toBe("Copy MarkdownCtrlC");
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.clipboard.length).toBe(2);
    expect(suite.native.clipboard[1]).toEqual({ text: renderParts(capture.parts, "markdown").text });
    expect(await chip(page).textContent()).toBe("Copied as Markdown");

    await page.getByRole("button", { name: "Show in Captures" }).click();
    await expect.poll(() => suite.native.argsOf("open_main")).toEqual([{ route: `timeline?select=${capture.id}` }]);
    expect(suite.native.argsOf("close_window")).toEqual([]);

    await page.getByRole("button", { name: "Read another document" }).click();
    expect(await dropTitle(page).textContent()).toBe("Drop a document");
    expect(await chip(page).textContent()).toBe("Documents");
    expect(await getCapture(suite.native.db, capture.id)).not.toBeNull();
    // Escape now closes the window.
    await page.keyboard.press("Escape");
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "documents" }]);
  });

  it("keeps the document when the clipboard refuses it and says why", async () => {
    suite.native.handle("clipboard:write_text", () => {
      throw "no clipboard owner";
    });
    const page = await open();
    await drop(page, fixture("sample.docx"));
    await waitForDone(page);
    await expect.poll(() => chip(page).textContent()).toBe("The clipboard refused the copy: no clipboard owner");
    expect(await chip(page).getAttribute("class")).toContain("tone-err");
    expect(await suite.native.captureCount()).toBe(1);
  });

  const SECRET = "AKIAQ7VT2MX9PL4WR8NB";
  const withSecret = () => ({
    name: "keys.docx",
    bytes: docxOf(para("Deploy notes", { style: "Heading1" }) + para(`The deploy key ${SECRET} stays private.`)),
  });

  it("cleans with the chosen cleaners before copying, and keeps both versions", async () => {
    await saveSetting(suite.native.db, "cleaners", ["secrets"]);
    const model = answerModel();
    const page = await open();
    await drop(page, withSecret());
    await waitForDone(page);
    await expect.poll(() => chip(page).textContent()).toBe("Cleaned and copied as plain text");

    expect(suite.native.clipboard).toHaveLength(1);
    expect(suite.native.clipboard[0].text).toContain("[API key]");
    expect(suite.native.clipboard[0].text).not.toContain(SECRET);
    expect(model.cleaning.map((request) => request.kind)).toEqual(["found"]);
    const capture = await onlyCapture();
    expect(capture.cleaned?.cleaners).toEqual(["secrets"]);
    expect(capture.plainText).toContain(SECRET);
    expect(await page.getByRole("radio", { name: "Cleaned", checked: true }).count()).toBe(1);
    await page.getByRole("radio", { name: "Original" }).click();
    expect(await page.locator(".result-body").textContent()).toContain(SECRET);
  });

  it("cleans with the cleaners picked in this window even after another window changed the setting", async () => {
    const model = answerModel();
    const page = await open();
    await page.getByRole("button", { name: "Clean", exact: true }).click();
    await page.getByRole("switch", { name: "Hide secrets" }).click();
    await expect.poll(() => suite.native.setting("cleaners")).toBe("secrets");
    await page.keyboard.press("Escape");
    // Settings, say, turns every cleaner off meanwhile.
    await saveSetting(suite.native.db, "cleaners", "");
    await drop(page, withSecret());
    await waitForDone(page);
    await expect.poll(() => chip(page).textContent()).toBe("Cleaned and copied as plain text");
    expect(model.cleaning.map((request) => request.kind)).toEqual(["found"]);
    expect(suite.native.clipboard[0].text).not.toContain(SECRET);
  });

  it("copies nothing when the cleaning fails, then copies the original on request", async () => {
    await saveSetting(suite.native.db, "cleaners", ["secrets"]);
    answerModel({ found: [{ fail: "The on-device model is not installed yet." }] });
    const page = await open();
    await drop(page, withSecret());
    await waitForDone(page);
    const card = alertView(page);
    await expect.poll(() => card.locator("h2").textContent()).toBe("Couldn't clean this");
    expect(await card.locator("p").textContent()).toBe("The on-device model is not installed yet. Nothing was copied.");
    expect(suite.native.clipboard).toEqual([]);
    expect(await page.locator(".result-copy").isDisabled()).toBe(true);

    await page.getByRole("button", { name: "Copy the original" }).click();
    await expect.poll(() => suite.native.clipboard.length).toBe(1);
    expect(suite.native.clipboard[0].text).toContain(SECRET);
    expect(await chip(page).textContent()).toBe("Copied as plain text");
  });
});

describe("instant, then refined", () => {
  beforeEach(() => saveSetting(suite.native.db, "structure", "refined"));

  /** Answers structuring requests like `answerModel`, each only once the test lets that request through. */
  function holdChunks() {
    const gates: { open: () => void }[] = [];
    suite.native.handle("run_llama", async (args) => {
      const held = gate();
      gates.push(held);
      await held.promise;
      return JSON.stringify(layoutByText(promptLines(String(args.prompt))));
    });
    return {
      asked: () => gates.length,
      answer: async (n: number) => {
        await expect.poll(() => gates.length).toBeGreaterThan(n);
        gates[n].open();
      },
    };
  }

  const body = (page: Page) => page.locator(".result-body").textContent();
  const note = (page: Page) => page.locator(".result-refine").textContent();
  const copied = () => suite.native.clipboard.map((entry) => entry.text);
  const notes = { name: "notes.txt", bytes: new TextEncoder().encode("Field notes\n\n- herons\n- swans\n") };

  it("stores and copies the instant structure at once, shows each chunk the model returns, then refines the row", async () => {
    await saveSetting(suite.native.db, "defaultFormat", "markdown");
    const model = holdChunks();
    const page = await open();
    // 40 pages of a chapter heading and two lines: two chunks for the model.
    await drop(page, { name: "long.pdf", bytes: longPdf(40) });
    await waitForDone(page);
    const instant = await onlyCapture();
    expect(instant.parts[0].meta.modelId).toBe("layout");
    expect(copied()).toEqual([renderParts(instant.parts, "markdown").text]);
    // The quick layout reads the large chapter lines as headings; the model here reads them as paragraphs.
    expect(await body(page)).toContain("# Chapter 1");
    expect(await note(page)).toBe("Refining the layout on this device…");
    expect(await chip(page).textContent()).toBe("Copied as Markdown");
    expect(await page.getByRole("button", { name: "Clean", exact: true }).isDisabled()).toBe(true);

    await model.answer(0);
    await expect.poll(() => body(page)).not.toContain("# Chapter 1\n");
    expect(await body(page)).toContain("# Chapter 40");
    // Only the finished refinement is stored.
    expect((await onlyCapture()).parts[0].meta.modelId).toBe("layout");

    await model.answer(1);
    await expect.poll(() => page.locator(".result-refine").count()).toBe(0);
    const refined = await onlyCapture();
    expect(refined.id).toBe(instant.id);
    expect(refined.parts[0].meta.modelId).toBe("qwen3-4b-instruct-2507");
    expect(refined.parts[0].meta.source).toMatchObject({ kind: "document", format: "pdf", pages: 40 });
    expect(await body(page)).not.toContain("# Chapter");
    expect(copied()).toEqual([
      renderParts(instant.parts, "markdown").text,
      renderParts(refined.parts, "markdown").text,
    ]);
    expect(await chip(page).textContent()).toBe("Refined and copied as Markdown");
    expect(model.asked()).toBe(2);
  });

  it("leaves a clipboard the user has used since as it is", async () => {
    const model = holdChunks();
    const page = await open();
    await drop(page, notes);
    await waitForDone(page);
    // The instant copy may follow the finished view by a moment; the user copies after it.
    await expect.poll(() => copied()).toHaveLength(1);
    suite.native.copyElsewhere();
    await model.answer(0);
    await expect.poll(() => chip(page).textContent()).toBe("Refined. Your clipboard was left as it was");
    expect(copied()).toHaveLength(1);
    expect((await onlyCapture()).parts[0].meta.modelId).toBe("qwen3-4b-instruct-2507");
  });

  it.each(UNUSABLE_MODEL_ANSWERS)("keeps the instant document quietly after %s", async (_, answer) => {
    suite.native.handle("run_llama", answer);
    const page = await open();
    await drop(page, notes);
    await waitForDone(page);
    await expect.poll(() => note(page)).toBe("The model couldn't refine this, so the quick layout stays.");
    const kept = await onlyCapture();
    expect(kept.parts[0].meta.modelId).toBe("layout");
    expect(await body(page)).toBe(renderParts(kept.parts, "plain").text);
    expect(copied()).toEqual([kept.plainText]);
    expect(await chip(page).textContent()).toBe("Copied as plain text");
    expect(await alertView(page).count()).toBe(0);
    expect(suite.native.reports).toEqual([]);
  });

  it("cleans and copies only the refined document", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const cleaner = scriptedRun();
    const held = gate();
    suite.native.handle("run_llama", async (args) => {
      const schema = String(args.schema);
      if (!schema.includes('"blocks"')) return cleaner.run(String(args.prompt), schema, args.args as string[]);
      await held.promise;
      return JSON.stringify(layoutByText(promptLines(String(args.prompt))));
    });
    const page = await open();
    await drop(page, notes);
    await waitForDone(page);
    await page.waitForTimeout(200);
    expect(copied()).toEqual([]);
    expect(cleaner.requests).toEqual([]);
    held.open();
    await expect.poll(() => chip(page).textContent()).toBe("Cleaned and copied as plain text");
    const done = await onlyCapture();
    expect(done.parts[0].meta.modelId).toBe("qwen3-4b-instruct-2507");
    expect(done.cleaned).not.toBeNull();
    expect(cleaner.requests.length).toBeGreaterThan(0);
    expect(copied()).toEqual([renderParts(done.cleaned!.parts, "plain").text]);
  });

  it("keeps the instant document stored when the window closes during the refinement", async () => {
    const model = holdChunks();
    const page = await open();
    await drop(page, notes);
    await waitForDone(page);
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "documents" }]);
    await model.answer(0);
    await page.waitForTimeout(300);
    expect((await onlyCapture()).parts[0].meta.modelId).toBe("layout");
    expect(copied()).toHaveLength(1);
  });

  it.each([
    ["Instant only", "instant", READY_MODEL.state, null],
    [
      "no model yet",
      "refined",
      "missing",
      "A quick layout. Set up the reading model to have documents refined.Set it up",
    ],
  ] as const)("reads with the instant structure alone: %s", async (_, structure, state, shownNote) => {
    await saveSetting(suite.native.db, "structure", structure);
    suite.native.handle("model_status", () => ({ ...READY_MODEL, state }));
    const page = await open();
    await drop(page, notes);
    await waitForDone(page);
    const capture = await onlyCapture();
    expect(capture.parts[0].meta.modelId).toBe("layout");
    expect(copied()).toEqual([capture.plainText]);
    expect(suite.native.commands()).not.toContain("run_llama");
    if (shownNote === null) {
      expect(await page.locator(".result-refine").count()).toBe(0);
      return;
    }
    expect(await note(page)).toBe(shownNote);
    await page.getByRole("button", { name: "Set it up" }).click();
    await expect.poll(() => suite.native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
  });
});

it("marks a file dragged over the window until it leaves the window, not a child", async () => {
  const page = await open();
  const drag = (type: string, selector: string) =>
    page.evaluate(
      ([eventType, where]) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File(["x"], "x.txt"));
        document
          .querySelector(where)!
          .dispatchEvent(new DragEvent(eventType, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      },
      [type, selector] as const,
    );
  await drag("dragenter", ".documents");
  await drag("dragenter", ".drop-target");
  await drag("dragleave", ".documents");
  expect(await dropTitle(page).textContent()).toBe("Let go to read it");
  expect(await page.locator(".documents.is-over").count()).toBe(1);
  await drag("dragleave", ".drop-target");
  expect(await dropTitle(page).textContent()).toBe("Drop a document");
});
