// The PDF reader over pdf.js's Node build: PDFs made by LibreOffice (see
// tests/fixtures/documents/make-pdf-fixtures.sh) and by the small writer in
// ./testing for cases no program makes on purpose.

import { describe, expect, it } from "vitest";
import type { LinesSegment, ReaderResult } from "./document";
import { DocumentError } from "./errors";
import { readPdf, type PageRecogniser, type PdfReadOptions } from "./pdf";
import { readDocument } from "./read";
import { nodePdf, trackedPdf } from "./testing/pdf-node";
import { writePdf, type PdfText } from "./testing/pdf-writer";
import { fixtureBytes } from "./testing/summary";
import { tesseractLines } from "./testing/tesseract";

function pageTexts(result: ReaderResult): string[][] {
  return result.pages.map((page) =>
    page.segments.flatMap((segment) => (segment as LinesSegment).lines.map((line) => line.text)),
  );
}

function pngSize(png: Uint8Array): [number, number] {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  return [view.getUint32(16), view.getUint32(20)];
}

/** A recogniser that records the images it was given and answers one line per image. */
function scriptedOcr(): { ocr: PageRecogniser; images: Uint8Array[] } {
  const images: Uint8Array[] = [];
  const ocr: PageRecogniser = async (png) => {
    images.push(png);
    return [{ text: `picture ${images.length}`, box: { x: 0.1, y: 0.1, w: 0.5, h: 0.05 }, confidence: 0.9 }];
  };
  return { ocr, images };
}

/** Tesseract on the drawn page: proves the picture pdf.js drew holds the page's text. */
const tesseract: PageRecogniser = async (png) => tesseractLines(png);

const read = (bytes: Uint8Array, options: Partial<PdfReadOptions> = {}) =>
  readPdf(bytes, { ocr: null, engine: nodePdf, ...options });

const line = (text: string, y = 700, extra: Partial<PdfText> = {}): PdfText => ({
  x: 72,
  y,
  size: 12,
  text,
  ...extra,
});

describe("readPdf with a LibreOffice document", { timeout: 60_000 }, () => {
  it("reads each page's lines in reading order, table cells and list markers apart", async () => {
    const reports: number[][] = [];
    const result = await read(fixtureBytes("report.pdf"), {
      onPage: (page, count, recognised) => reports.push([page, count, recognised]),
    });
    expect(result.ocrPages).toBe(0);
    expect(result.pages.map((page) => page.label)).toEqual(["Page 1", "Page 2"]);
    expect(
      result.pages.map((page) => page.segments.map((segment) => segment.type + ":" + (segment as LinesSegment).source)),
    ).toEqual([["lines:text"], ["lines:text"]]);
    expect(reports).toEqual([
      [1, 2, 0],
      [2, 2, 0],
    ]);
    const [first, second] = pageTexts(result);
    expect(first.slice(0, 14)).toEqual([
      "Annual review",
      "The second year of the programme brought more change than the first. This",
      "review sums up what happened, what it cost and what comes next.",
      "Highlights",
      // The wide gap after a bullet is a column gap.
      "•",
      "Opened two new offices",
      "•",
      "Hired eleven engineers",
      "•",
      "Shipped the mobile app",
      "1. Finish the migration",
      "2. Publish the yearly accounts",
      "Team",
      "Staff",
    ]);
    // The page break falls inside a paragraph; the page number is a line of its own.
    expect(first.slice(-2)).toEqual([
      "Taken together, the year went well. Sales grew in every region, the support",
      "1",
    ]);
    expect(second[0]).toBe("team answered more tickets with fewer people, and research delivered the");
    expect(second.slice(-3)).toEqual([
      "The plan for the coming year keeps the same three goals. Each team will",
      "report on them every quarter.",
      "2",
    ]);
  });

  it("gives boxes as fractions of the page, top to bottom down a column", async () => {
    const result = await read(fixtureBytes("report.pdf"));
    const lines = (result.pages[0].segments[0] as LinesSegment).lines;
    expect(lines.map((line) => line.id)).toEqual(lines.map((_, i) => i));
    for (const { box } of lines) {
      for (const value of [box.x, box.y, box.w, box.h]) expect(value).toBeGreaterThanOrEqual(0);
      expect(box.x + box.w).toBeLessThanOrEqual(1);
      expect(box.y + box.h).toBeLessThanOrEqual(1);
    }
    const title = lines[0].box;
    const body = lines[1].box;
    expect(title.h).toBeGreaterThan(body.h);
    expect(title.y).toBeLessThan(body.y);
    expect(title.x).toBeCloseTo(72.1 / 612, 3);
  });

  it("leaves the caller's bytes whole and destroys the loading task", async () => {
    const bytes = fixtureBytes("report.pdf");
    const { loader, tasks } = trackedPdf();
    await read(bytes, { engine: loader });
    expect(bytes.length).toBe(48214);
    expect(tasks.map((task) => task.destroyed)).toEqual([true]);
  });
});

describe("readPdf of pages without usable text", { timeout: 60_000 }, () => {
  it("draws a scanned page at 200 dpi and has it recognised", async () => {
    const images: Uint8Array[] = [];
    const reports: number[][] = [];
    const result = await read(fixtureBytes("scan.pdf"), {
      ocr: (png) => {
        images.push(png);
        return tesseract(png);
      },
      onPage: (...report) => reports.push(report),
    });
    // An A4 page: 595.3 by 841.9 points.
    expect(images.map(pngSize)).toEqual([[1654, 2339]]);
    expect(result.ocrPages).toBe(1);
    expect(reports).toEqual([[1, 1, 1]]);
    const segment = result.pages[0].segments[0] as LinesSegment;
    expect(segment.source).toBe("ocr");
    expect(segment.lines.map((line) => line.text)).toEqual([
      "Meeting notes",
      "We agreed to ship the new release on Friday and to review",
      "the results together in the week after.",
      "- Write the changelog",
      "- Tag the release",
      "Everyone has a copy of these notes.",
    ]);
    expect(segment.lines.map((line) => [line.id, line.confidence])).toEqual(segment.lines.map((_, i) => [i, 0.9]));
  });

  it("draws the standard fonts of text it recognises", async () => {
    // Helvetica is not embedded: drawing it needs pdf.js's own font files.
    const bytes = writePdf([{ texts: [{ x: 72, y: 700, size: 28, text: "Wrong encoding", garbled: true }] }]);
    const result = await read(bytes, { ocr: tesseract });
    expect(pageTexts(result)).toEqual([["Wrong encoding"]]);
  });

  it("recognises pictures and garbled text, skips blank pages, and counts what it recognised", async () => {
    const { ocr, images } = scriptedOcr();
    const reports: number[][] = [];
    const result = await read(
      writePdf([
        { texts: [line("Plain text page")] },
        {},
        { picture: true },
        // Private-use glyphs and no picture: still an image of text.
        { texts: [line("Broken font", 700, { garbled: true })] },
        { picture: true, texts: [line("A caption over a picture")] },
      ]),
      { ocr, onPage: (...report) => reports.push(report) },
    );
    expect(pageTexts(result)).toEqual([
      ["Plain text page"],
      [],
      ["picture 1"],
      ["picture 2"],
      ["A caption over a picture"],
    ]);
    expect(result.pages[1].segments).toEqual([]);
    expect(result.pages.map((page) => (page.segments[0] as LinesSegment | undefined)?.source)).toEqual([
      "text",
      undefined,
      "ocr",
      "ocr",
      "text",
    ]);
    expect(images.map(pngSize)).toEqual([
      [1700, 2200],
      [1700, 2200],
    ]);
    expect(result.ocrPages).toBe(2);
    expect(reports).toEqual([
      [1, 5, 0],
      [2, 5, 0],
      [3, 5, 1],
      [4, 5, 2],
      [5, 5, 2],
    ]);
  });

  it("holds a poster's image to 4000 px on its longer side", async () => {
    const { ocr, images } = scriptedOcr();
    await read(writePdf([{ width: 2000, height: 3000, picture: true }]), { ocr });
    expect(images.map(pngSize)).toEqual([[2667, 4000]]);
  });
});

describe("readPdf failures", { timeout: 60_000 }, () => {
  const report = fixtureBytes("report.pdf");
  const garbage = new TextEncoder().encode("%PDF-1.7\n" + "this is not a PDF body ".repeat(40));
  const DAMAGED = "This PDF could not be opened. It may be damaged.";
  // Opens (the page count is in the page tree) but fails on reaching page 2.
  const missingPage = () => {
    const bytes = writePdf([{ texts: [line("one")] }, { texts: [line("two")] }]);
    const text = new TextDecoder("latin1").decode(bytes).replace("/Kids [7 0 R 9 0 R]", "/Kids [7 0 R 99 0 R]");
    return Uint8Array.from(text, (char) => char.charCodeAt(0));
  };

  it.each([
    {
      what: "a password-protected PDF",
      bytes: fixtureBytes("report-locked.pdf"),
      code: "encrypted",
      message: "This PDF is password protected. Open it, save a copy without the password, and drop that.",
    },
    { what: "a truncated PDF", bytes: report.slice(0, report.length / 2), code: "damaged", message: DAMAGED },
    { what: "a PDF header over junk", bytes: garbage, code: "damaged", message: DAMAGED },
    { what: "a PDF whose second page is missing", bytes: missingPage(), code: "damaged", message: DAMAGED },
    {
      what: "a PDF of blank pages",
      bytes: writePdf([{}, {}]),
      code: "no_text",
      message: "No text was found in this PDF.",
    },
    {
      what: "a scan where recognition is missing",
      bytes: fixtureBytes("scan.pdf"),
      code: "ocr_unavailable",
      message: "Page 1 is an image of text, and text recognition is not available here.",
    },
  ])("$what fails with $code", async ({ bytes, code, message }) => {
    const { loader, tasks } = trackedPdf();
    const failure = read(bytes, { engine: loader });
    await expect(failure).rejects.toBeInstanceOf(DocumentError);
    await expect(failure).rejects.toMatchObject({ code, message });
    expect(tasks.every((task) => task.destroyed)).toBe(true);
  });

  it("stops between pages when the signal is set", async () => {
    const stop = new AbortController();
    const seen: number[] = [];
    const { loader, tasks } = trackedPdf();
    const failure = read(fixtureBytes("report.pdf"), {
      engine: loader,
      signal: stop.signal,
      onPage: (page) => {
        seen.push(page);
        stop.abort();
      },
    });
    await expect(failure).rejects.toEqual(new DocumentError("stopped", "Stopped. Nothing was copied."));
    expect(seen).toEqual([1]);
    expect(tasks[0].destroyed).toBe(true);
  });

  it("passes a recognition failure through as it is", async () => {
    const { loader, tasks } = trackedPdf();
    const refusal = new Error("tesseract exited with code 1");
    const failure = read(fixtureBytes("scan.pdf"), { engine: loader, ocr: () => Promise.reject(refusal) });
    await expect(failure).rejects.toBe(refusal);
    expect(tasks[0].destroyed).toBe(true);
  });
});

describe("long PDFs", { timeout: 60_000 }, () => {
  it("reads a 500-page file page by page", async () => {
    const pages = Array.from({ length: 500 }, (_, i) => ({
      texts: Array.from({ length: 20 }, (_, j) => line(`Page ${i + 1} line ${j + 1} of the long report`, 740 - 30 * j)),
    }));
    let reports = 0;
    const result = await read(writePdf(pages), { onPage: () => reports++ });
    expect(reports).toBe(500);
    expect(result.pages).toHaveLength(500);
    expect(pageTexts(result)[499].slice(-1)).toEqual(["Page 500 line 20 of the long report"]);
  });
});

describe("readDocument with a PDF", { timeout: 60_000 }, () => {
  it("detects the kind, reads the pages and reports reading progress", async () => {
    const progress: unknown[] = [];
    const document = await readDocument("report.pdf", fixtureBytes("report.pdf"), {
      pdf: nodePdf,
      onProgress: (report) => progress.push(report),
    });
    expect(document).toMatchObject({ kind: "pdf", name: "report.pdf", ocrPages: 0 });
    expect(document.pages).toHaveLength(2);
    expect(progress).toEqual([
      { phase: "reading", done: 1, total: 2, ocrPages: 0 },
      { phase: "reading", done: 2, total: 2, ocrPages: 0 },
    ]);
  });
});
