// @vitest-environment jsdom
// The structuring pipeline with a scripted model: documents built by hand for
// exact geometry, and real files read by the real readers (pdf.js's Node build
// for PDFs).

import { describe, expect, it } from "vitest";
import type { InputLine } from "../structure/input";
import { blockText, countTreeLines, countTreeWords } from "../structure/text";
import type { Block, Part } from "../structure/tree";
import type { ImportProgress, ReadDocument, ReadPage } from "./document";
import { DocumentError } from "./errors";
import {
  importDocument,
  instantDocument,
  needsModel,
  structureDocument,
  workItems,
  type StructureOptions,
} from "./pipeline";
import { readDocument } from "./read";
import { layoutByText, oneBlock, scriptedModel, type PromptLine } from "./testing/model";
import { nodePdf } from "./testing/pdf-node";
import { fixtureBytes } from "./testing/summary";

const MODEL = { id: "qwen3-4b-instruct-2507", version: "q4_k_m" };
const AT = new Date("2025-03-01T10:00:00.000Z");

/** A page of lines 0.03 apart (0.02 high), with wider gaps before the given indexes. */
function linesPage(label: string, texts: string[], wider: Record<number, number> = {}, x = 0.1): ReadPage {
  let y = 0.05;
  const lines: InputLine[] = texts.map((text, id) => {
    if (id > 0) y += 0.03 + (wider[id] ?? 0);
    return { id, text, box: { x, y, w: Math.min(0.8, text.length * 0.012), h: 0.02 }, confidence: null };
  });
  return { label, segments: [{ type: "lines", lines, source: "text" }] };
}

function pdfDocument(...pages: ReadPage[]): ReadDocument {
  return { kind: "pdf", name: "report.pdf", pages, ocrPages: 0 };
}

function options(run: StructureOptions["run"], extra: Partial<StructureOptions> = {}): StructureOptions {
  return { os: "linux", model: MODEL, run, capturedAt: AT, ...extra };
}

const summary = (part: Part) => part.blocks.map((block) => `${block.type}: ${blockText(block)}`);
const numbered = (count: number, text = (i: number) => `Line ${i}.`) =>
  Array.from({ length: count }, (_, i) => text(i));
const failing = "this is not JSON";
const META_KEYS = ["wordCount", "lineCount", "blockCount", "capturedAt", "os", "modelId", "modelVersion", "source"];

describe("work items", () => {
  it("stitches the lines of all pages into one stream and labels chunks by their pages", () => {
    const items = workItems(pdfDocument(linesPage("Page 1", numbered(50)), linesPage("Page 2", numbered(50))));
    expect(items.map((item) => (item.type === "chunk" ? [item.pages, item.lines.length] : item.type))).toEqual([
      ["Page 1 to Page 2", 80],
      ["Page 2", 20],
    ]);
  });

  it("keeps blocks from the file in place and never runs lines on across them", () => {
    const heading: Block = { type: "heading", lines: [], level: 1 };
    const table: Block = { type: "table", lines: [], rows: [] };
    const document: ReadDocument = {
      kind: "rtf",
      name: "notes.rtf",
      ocrPages: 0,
      pages: [
        { label: "Document", segments: [{ type: "blocks", blocks: [heading] }, ...linesPage("", ["a", "b"]).segments] },
        { label: "Page 2", segments: [...linesPage("", ["c"]).segments, { type: "blocks", blocks: [table] }] },
        linesPage("Page 3", ["d"]),
        linesPage("Page 4", ["e"]),
      ],
    };
    expect(workItems(document).map((item) => (item.type === "chunk" ? item.pages : item.blocks[0].type))).toEqual([
      "heading",
      "Document",
      "Page 2",
      "table",
      "Page 3 to Page 4",
    ]);
  });
});

describe("structureDocument", () => {
  it("takes a Word document's blocks over without a model run, numbering lines over the part", async () => {
    const document = await readDocument("sample.docx", fixtureBytes("sample.docx"));
    const progress: ImportProgress[] = [];
    const part = await structureDocument(
      document,
      options(() => Promise.reject(new Error("no model here")), { onProgress: (report) => progress.push(report) }),
    );
    expect(progress).toEqual([{ phase: "structuring", done: 0, total: 0, ocrPages: 0 }]);
    const taken = document.pages.flatMap((page) => page.segments.flatMap((s) => (s.type === "blocks" ? s.blocks : [])));
    expect(summary(part)).toEqual(taken.map((block) => `${block.type}: ${blockText(block)}`));
    const ids = part.blocks.flatMap((block) => block.lines.map((line) => line.id));
    expect(ids).toEqual(ids.map((_, i) => i));
    const tableBlock = part.blocks.find((block) => block.type === "table");
    expect(tableBlock?.lines).toEqual(tableBlock?.rows?.flat());
    expect(part.meta).toEqual({
      wordCount: countTreeWords(part.blocks),
      lineCount: countTreeLines(part.blocks),
      blockCount: part.blocks.length,
      capturedAt: "2025-03-01T10:00:00.000Z",
      os: "linux",
      modelId: MODEL.id,
      modelVersion: MODEL.version,
      source: { kind: "document", format: "docx", name: "sample.docx", pages: 1, ocrPages: 0 },
    });
    // Stored as JSON as it is: the key order is part of the stored form.
    expect(Object.keys(part.meta)).toEqual(META_KEYS);
  });

  it("sends both pages of a paragraph cut by a page break in one prompt, the second page below the first", async () => {
    const model = scriptedModel(layoutByText);
    const part = await structureDocument(
      pdfDocument(
        linesPage("Page 1", ["# Results", "We found that the results were"]),
        linesPage("Page 2", ["significantly better.", "- one", "- two"]),
      ),
      options(model.run),
    );
    expect(model.calls).toHaveLength(1);
    const ys = model.calls[0].lines.map((line) => line.y);
    expect(ys).toEqual([...ys].sort((a, b) => a - b));
    expect(summary(part)).toEqual([
      "heading: # Results",
      "paragraph: We found that the results were significantly better.",
      "list: - one - two",
    ]);
  });

  it("cuts 100 lines at the widest gap and reports each chunk", async () => {
    const model = scriptedModel(layoutByText);
    const progress: ImportProgress[] = [];
    const part = await structureDocument(
      pdfDocument(linesPage("Page 1", numbered(100), { 67: 0.01, 72: 0.02, 85: 0.05 })),
      options(model.run, { onProgress: (report) => progress.push(report) }),
    );
    expect(model.calls.map((call) => call.lines.length)).toEqual([72, 28]);
    expect(model.calls[1].lines[0].text).toBe("Line 72.");
    expect(progress.map((report) => [report.phase, report.done, report.total])).toEqual([
      ["structuring", 0, 2],
      ["structuring", 1, 2],
      ["structuring", 2, 2],
    ]);
    expect(part.blocks).toHaveLength(100);
    expect(part.blocks.map((block) => block.lines[0].id)).toEqual(part.blocks.map((_, i) => i));
  });

  it("lays each chunk out from 0 to 1 with line heights around 0.025", async () => {
    const model = scriptedModel(layoutByText);
    await structureDocument(pdfDocument(linesPage("Page 1", numbered(5))), options(model.run));
    expect(model.calls[0].lines.map((line) => [line.y, line.h])).toEqual([
      [0, 0.025],
      [0.214, 0.025],
      [0.429, 0.025],
      [0.643, 0.025],
      [0.857, 0.025],
    ]);
  });

  it.each([
    ["a paragraph cut mid-sentence is joined", "and the results were", 99],
    ["a finished paragraph is not", "and the results were good.", 100],
  ])("at a chunk boundary, %s", async (_, before, blocks) => {
    const texts = numbered(100, (i) => (i === 71 ? before : i === 72 ? "significantly better." : `Line ${i}.`));
    const model = scriptedModel(layoutByText);
    const part = await structureDocument(pdfDocument(linesPage("Page 1", texts, { 72: 0.02 })), options(model.run));
    expect(model.calls).toHaveLength(2);
    expect(part.blocks).toHaveLength(blocks);
    expect(blockText(part.blocks[71])).toBe(blocks === 99 ? `${before} significantly better.` : before);
  });

  it("joins a table split across two pages and drops the header row repeated on the second", async () => {
    const rows = (count: number, from: number) => [
      ["Team", "Staff"],
      ...Array.from({ length: count }, (_, i) => [`Team ${from + i}`, String(from + i)]),
    ];
    const page = (label: string, grid: string[][]): ReadPage => {
      const lines = grid.flatMap((row, r) =>
        row.map((text, c) => ({
          text,
          box: { x: 0.1 + 0.4 * c, y: 0.05 + 0.03 * r, w: 0.2, h: 0.02 },
          confidence: null,
        })),
      );
      return {
        label,
        segments: [{ type: "lines", source: "text", lines: lines.map((line, id) => ({ id, ...line })) }],
      };
    };
    const pairs = (lines: PromptLine[]) => {
      const ids = lines.map((line) => line.id);
      const grid = ids.flatMap((id, i) => (i % 2 === 0 ? [[id, ids[i + 1]]] : []));
      return { blocks: [{ type: "table", lineIds: ids, rows: grid }], dropped: [] };
    };
    const model = scriptedModel(pairs);
    const part = await structureDocument(
      pdfDocument(page("Page 1", rows(34, 1)), page("Page 2", rows(9, 35))),
      options(model.run),
    );
    // 70 cells on the first page, 20 on the second: the page break is the widest gap.
    expect(model.calls.map((call) => call.lines.length)).toEqual([70, 20]);
    expect(part.blocks).toHaveLength(1);
    const grid = part.blocks[0].rows?.map((row) => row.map((cell) => cell.text)) ?? [];
    expect(grid).toHaveLength(44);
    expect(grid.filter((row) => row[0] === "Team")).toHaveLength(1);
    expect(grid.at(-1)).toEqual(["Team 43", "43"]);
    expect(part.blocks[0].lines.map((line) => line.id)).toEqual(grid.flat().map((_, i) => i));
  });

  it("rejoins a list item that wrapped onto a second line", async () => {
    const model = scriptedModel(oneBlock("list"));
    const page = linesPage("Page 1", [
      "- Move the accounts to the new system",
      "and check them twice",
      "- Tag the release",
    ]);
    const lines = (page.segments[0] as { lines: InputLine[] }).lines;
    lines[0].box.w = 0.8;
    const part = await structureDocument(pdfDocument(page), options(model.run));
    expect(part.blocks[0].lines.map((line) => line.text)).toEqual([
      "- Move the accounts to the new system and check them twice",
      "- Tag the release",
    ]);
  });

  it("tries the second sampling setting after two failed attempts", async () => {
    const model = scriptedModel((lines, _, index) => (index < 2 ? failing : layoutByText(lines)));
    const part = await structureDocument(pdfDocument(linesPage("Page 1", ["A short note."])), options(model.run));
    expect(summary(part)).toEqual(["paragraph: A short note."]);
    const sampling = (args: string[]) => [args[args.indexOf("--temp") + 1], args[args.indexOf("-s") + 1]];
    expect(model.calls.map((call) => sampling(call.args))).toEqual([
      ["0", "1"],
      ["0", "1"],
      ["0.3", "7"],
    ]);
  });

  it("halves a chunk of 12 lines that keeps failing, at the quarter when gaps are equal, and joins the halves", async () => {
    const texts = numbered(12, (i) => (i === 11 ? "and that was all." : `and so on ${i}`));
    const model = scriptedModel((lines) => (lines.length >= 12 ? failing : oneBlock("paragraph")(lines)));
    const part = await structureDocument(pdfDocument(linesPage("Page 1", texts)), options(model.run));
    expect(model.calls.map((call) => call.lines.length)).toEqual([12, 12, 12, 12, 3, 9]);
    expect(part.blocks).toHaveLength(1);
    expect(part.blocks[0].lines.map((line) => line.id)).toEqual(texts.map((_, i) => i));
  });

  it.each([
    [
      "a one-page document",
      [linesPage("Page 1", numbered(11))],
      "Couldn't structure part of this document. Nothing was copied.",
    ],
    [
      "a chunk across two pages",
      [linesPage("Page 1", numbered(6)), linesPage("Page 2", numbered(5))],
      "Couldn't structure part of this document (Page 1 to Page 2). Nothing was copied.",
    ],
  ])("fails %s when a chunk under 12 lines fails four times", async (_, pages, message) => {
    const model = scriptedModel(() => failing);
    const failure = structureDocument(pdfDocument(...pages), options(model.run));
    await expect(failure).rejects.toEqual(new DocumentError("structure_failed", message));
    await expect(failure).rejects.toHaveProperty("cause.name", "StructureFailedError");
    expect(model.calls).toHaveLength(4);
  });

  it("stops between chunks", async () => {
    const stop = new AbortController();
    const model = scriptedModel(layoutByText);
    const failure = structureDocument(
      pdfDocument(linesPage("Page 1", numbered(100))),
      options(model.run, { signal: stop.signal, onProgress: (report) => report.done === 1 && stop.abort() }),
    );
    await expect(failure).rejects.toEqual(new DocumentError("stopped", "Stopped. Nothing was copied."));
    expect(model.calls).toHaveLength(1);
  });

  it("does not spend the retries of a failing chunk once stopped", async () => {
    const stop = new AbortController();
    const model = scriptedModel(() => {
      stop.abort();
      return failing;
    });
    const failure = structureDocument(
      pdfDocument(linesPage("Page 1", numbered(30))),
      options(model.run, { signal: stop.signal }),
    );
    await expect(failure).rejects.toMatchObject({ code: "stopped" });
    expect(model.calls).toHaveLength(1);
  });

  it("fails with no_text when the model drops every line", async () => {
    const model = scriptedModel((lines) => ({
      blocks: [],
      dropped: lines.map((l) => ({ lineId: l.id, reason: "page number" })),
    }));
    await expect(structureDocument(pdfDocument(linesPage("Page 1", ["12"])), options(model.run))).rejects.toEqual(
      new DocumentError("no_text", "No text was found in this document."),
    );
  });
});

describe("the instant structure", () => {
  const heading: Block = {
    type: "heading",
    level: 1,
    lines: [{ id: 0, text: "Field notes", raw: "Field notes", box: { x: 0, y: 0, w: 0, h: 0 } }],
  };
  // A file's heading, then body lines: a paragraph wrapped over two lines and a list.
  const notes: ReadDocument = {
    kind: "rtf",
    name: "notes.rtf",
    ocrPages: 0,
    pages: [
      {
        label: "Document",
        segments: [
          { type: "blocks", blocks: [heading] },
          ...linesPage("", ["We walked along the river and", "counted the birds we saw.", "• herons", "• swans"], {
            2: 0.03,
          }).segments,
        ],
      },
    ],
  };

  it("keeps the file's blocks and lays the lines out without a model, numbered over the part", () => {
    const part = instantDocument(notes, "linux", AT);
    expect(summary(part)).toEqual([
      "heading: Field notes",
      "paragraph: We walked along the river and counted the birds we saw.",
      "list: • herons • swans",
    ]);
    expect(part.blocks.flatMap((block) => block.lines.map((line) => line.id))).toEqual([0, 1, 2, 3, 4]);
    expect(part.meta).toMatchObject({
      modelId: "layout",
      capturedAt: AT.toISOString(),
      source: { kind: "document", format: "rtf", name: "notes.rtf", pages: 1, ocrPages: 0 },
    });
  });

  it("needs the model exactly when some page has lines", () => {
    const blocksOnly: ReadDocument = {
      ...notes,
      pages: [{ label: "Document", segments: [notes.pages[0].segments[0]] }],
    };
    const emptyLines = pdfDocument({ label: "Page 1", segments: [{ type: "lines", lines: [], source: "text" }] });
    expect([notes, blocksOnly, emptyLines].map(needsModel)).toEqual([true, false, false]);
    for (const document of [notes, blocksOnly, emptyLines]) {
      expect(needsModel(document)).toBe(workItems(document).some((item) => item.type === "chunk"));
    }
  });

  it("fails with no_text for a document without lines or blocks", () => {
    const empty = pdfDocument({ label: "Page 1", segments: [] });
    expect(() => instantDocument(empty, "linux", AT)).toThrow(expect.objectContaining({ code: "no_text" }));
  });

  it("shows the chunks the model has answered beside the others as laid out, until the last one", async () => {
    const model = scriptedModel(oneBlock("code"));
    const shown: Part[] = [];
    const document = pdfDocument(linesPage("Page 1", numbered(100), { 72: 0.05 }));
    const part = await structureDocument(document, options(model.run, { onChunk: (so) => shown.push(so) }));
    expect(shown).toHaveLength(1);
    const [first, ...rest] = shown[0].blocks;
    expect(first.type).toBe("code");
    expect(first.lines).toHaveLength(72);
    expect(rest.every((block) => block.type !== "code")).toBe(true);
    expect(rest.flatMap((block) => block.lines.map((line) => line.text))).toEqual(numbered(100).slice(72));
    expect(shown[0].meta.modelId).toBe("layout");
    expect(countTreeWords(shown[0].blocks)).toBe(200);
    expect(part.meta.modelId).toBe(MODEL.id);
    // The model's chunks joined again where they were cut.
    expect(part.blocks.map((block) => [block.type, block.lines.length])).toEqual([["code", 100]]);
  });
});

describe("importDocument", { timeout: 60_000 }, () => {
  it("reads a two-page PDF and structures its lines as one stream, the paragraph across the page break whole", async () => {
    const model = scriptedModel(layoutByText);
    const progress: ImportProgress[] = [];
    const part = await importDocument("report.pdf", fixtureBytes("report.pdf"), {
      ...options(model.run, { onProgress: (report) => progress.push(report) }),
      pdf: nodePdf,
    });
    expect(progress.map((report) => [report.phase, report.done, report.total])).toEqual([
      ["reading", 1, 2],
      ["reading", 2, 2],
      ["structuring", 0, 1],
      ["structuring", 1, 1],
    ]);
    expect(model.calls).toHaveLength(1);
    expect(summary(part)).toContain(
      "paragraph: Taken together, the year went well. Sales grew in every region, the support team answered more tickets with fewer people, and research delivered the first version of the forecasting tool that the sales team had asked for since the start of the programme. The results were significantly better than planned, and the board agreed to keep the same budget shape for the next year while moving a small share from travel into training and research.",
    );
    expect(part.meta.source).toEqual({ kind: "document", format: "pdf", name: "report.pdf", pages: 2, ocrPages: 0 });
    expect(part.meta.capturedAt).toBe(AT.toISOString());
  });

  it("counts recognised pages in the progress and the part", async () => {
    const model = scriptedModel(layoutByText);
    const progress: ImportProgress[] = [];
    const part = await importDocument("scan.pdf", fixtureBytes("scan.pdf"), {
      ...options(model.run, { onProgress: (report) => progress.push(report) }),
      pdf: nodePdf,
      ocr: async () => [
        { text: "Meeting notes", box: { x: 0.1, y: 0.1, w: 0.3, h: 0.03 }, confidence: 0.96 },
        { text: "We agreed to ship on Friday.", box: { x: 0.1, y: 0.2, w: 0.6, h: 0.02 }, confidence: 0.91 },
      ],
    });
    expect(progress.map((report) => report.ocrPages)).toEqual([1, 1, 1]);
    expect(part.meta.source?.ocrPages).toBe(1);
    expect(summary(part)).toEqual(["paragraph: Meeting notes We agreed to ship on Friday."]);
  });

  it.each([
    [
      "a file over 200 MB",
      "big.pdf",
      new Uint8Array(201 * 1024 * 1024),
      "too_large",
      "This file is 201 MB. Documents up to 200 MB can be read.",
    ],
    [
      "a picture",
      "photo.png",
      Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]),
      "unsupported",
      "Lumiscribe reads PDF, Word, PowerPoint, Markdown, Plain text, Rich text files. This one isn't one of those.",
    ],
    [
      "a damaged PDF",
      "broken.pdf",
      fixtureBytes("report.pdf").slice(0, 20000),
      "damaged",
      "This PDF could not be opened. It may be damaged.",
    ],
  ])("refuses %s before any model run", async (_, name, bytes, code, message) => {
    const model = scriptedModel(layoutByText);
    await expect(importDocument(name, bytes, { ...options(model.run), pdf: nodePdf })).rejects.toEqual(
      new DocumentError(code as DocumentError["code"], message),
    );
    expect(model.calls).toHaveLength(0);
  });
});
