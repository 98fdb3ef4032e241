// The PDF reader inside the built page, in headless Chromium under the app's
// content security policy: pdf.js and its worker load from the page's own
// origin, fonts come from the data folders the build copies, and pages are
// drawn on a real canvas. The Node reader gives the expected lines.

import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { ReaderResult } from "../../ui/import/document";
import { readPdf } from "../../ui/import/pdf";
import { nodePdf } from "../../ui/import/testing/pdf-node";
import { writePdf } from "../../ui/import/testing/pdf-writer";
import { fixtureBytes } from "../../ui/import/testing/summary";
import { tesseractLines } from "../../ui/import/testing/tesseract";
import { openPdfPage, type PdfPage } from "./pdf-page";

let pdfPage: PdfPage;

beforeAll(async () => {
  pdfPage = await openPdfPage(inject("pageUrl"));
}, 90_000);

afterAll(async () => {
  await pdfPage?.close();
});

const texts = (result: ReaderResult) =>
  result.pages.map((p) => p.segments.flatMap((s) => (s.type === "lines" ? s.lines.map((line) => line.text) : [])));

describe("the PDF reader in the built page", { timeout: 60_000 }, () => {
  it("reads a LibreOffice PDF with a real worker, as the Node reader does", async () => {
    const bytes = fixtureBytes("report.pdf");
    const inPage = (await pdfPage.read(bytes)) as ReaderResult;
    const inNode = await readPdf(bytes, { ocr: null, engine: nodePdf });
    expect(texts(inPage)).toEqual(texts(inNode));
    expect(inPage.pages.map((p) => p.label)).toEqual(["Page 1", "Page 2"]);
    expect(pdfPage.messages.filter((text) => /fake worker|blocked|error/i.test(text))).toEqual([]);
  });

  it("draws text in the standard fonts served by the app, for recognition", async () => {
    const bytes = writePdf([{ texts: [{ x: 72, y: 700, size: 28, text: "Wrong encoding", garbled: true }] }]);
    const result = (await pdfPage.read(bytes, tesseractLines)) as ReaderResult;
    expect(texts(result)).toEqual([["Wrong encoding"]]);
    expect(result.ocrPages).toBe(1);
  });

  it("tells a locked PDF apart across the worker", async () => {
    expect(await pdfPage.read(fixtureBytes("report-locked.pdf"))).toEqual({
      name: "DocumentError",
      code: "encrypted",
      message: "This PDF is password protected. Open it, save a copy without the password, and drop that.",
    });
  });
});
