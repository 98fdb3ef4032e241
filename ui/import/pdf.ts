// The PDF reader: one page of lines per PDF page, grouped from the page's
// positioned text runs, or recognised from an image of the page when its text
// layer is missing or garbled. The structure (headings, lists, tables) comes
// later from the model; this only produces lines in reading order.
//
// pdf.js sits behind PdfEngine so that the page can load its own copy lazily
// (worker, fonts and character maps from the app) while tests use its Node
// build with the same reading code.

import type { DocumentInitParameters } from "pdfjs-dist/types/src/display/api";
import type * as PdfJs from "pdfjs-dist";
import type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
import { ocrToLines, type InputLine, type OcrLine } from "../structure/input";
import type { ReaderResult, ReadPage } from "./document";
import { DocumentError } from "./errors";
import { groupTextRuns, isUsableText, pageImageSize, type TextRun } from "./pdf-lines";

/** Recognises the text in a PNG image of a page (the native ocr_image). */
export type PageRecogniser = (png: Uint8Array) => Promise<OcrLine[]>;

/** pdf.js as reading needs it. */
export interface PdfEngine {
  /** Opens a document from bytes that pdf.js may take over. */
  open(data: Uint8Array): PDFDocumentLoadingTask;
  /** Operator codes that paint an image onto the page. */
  imageOps: ReadonlySet<number>;
  /** The PNG bytes of a canvas that pdf.js made; null when the canvas gives none. */
  encodePng(canvas: unknown): Promise<Uint8Array | null>;
}

export type PdfEngineLoader = () => Promise<PdfEngine>;

export interface PdfReadOptions {
  ocr: PageRecogniser | null;
  signal?: AbortSignal;
  /** Called after each page: its number (from 1), the page count, and how many pages were recognised so far. */
  onPage?: (page: number, pageCount: number, recognised: number) => void;
  /** pdf.js; by default the page's own copy, loaded on first use. */
  engine?: PdfEngineLoader;
}

/**
 * The engine over a pdf.js module. Fonts from the file and the system stay off
 * (glyphs are drawn as paths, so no font face is installed in the page), and
 * damage inside the file is tolerated wherever pdf.js can go on.
 */
export function pdfEngine(
  pdfjs: Pick<typeof PdfJs, "getDocument" | "OPS">,
  params: Partial<DocumentInitParameters>,
  encodePng: (canvas: unknown) => Promise<Uint8Array | null>,
): PdfEngine {
  const { OPS } = pdfjs;
  return {
    open: (data) =>
      pdfjs.getDocument({
        ...params,
        data,
        disableFontFace: true,
        useSystemFonts: false,
        stopAtErrors: false,
        isEvalSupported: false,
      }),
    imageOps: new Set([
      OPS.paintImageXObject,
      OPS.paintInlineImageXObject,
      OPS.paintImageMaskXObject,
      OPS.paintImageXObjectRepeat,
    ]),
    encodePng,
  };
}

/** The page's own pdf.js, with its worker; loaded once, on first use. */
export const loadPdfEngine: PdfEngineLoader = () => import("./pdfjs").then((module) => module.browserPdfEngine());

/**
 * Starts loading pdf.js and its worker, so that a dropped PDF does not wait for
 * them. Failures are left for the reading itself to report.
 */
export function preloadPdfWorker(engine: PdfEngineLoader = loadPdfEngine): void {
  engine().catch(() => undefined);
}

export function stopped(): DocumentError {
  return new DocumentError("stopped", "Stopped. Nothing was copied.");
}

function damaged(cause: unknown): DocumentError {
  return new DocumentError("damaged", "This PDF could not be opened. It may be damaged.", { cause });
}

function openFailure(error: unknown): DocumentError {
  if (error instanceof Error && error.name === "PasswordException") {
    return new DocumentError(
      "encrypted",
      "This PDF is password protected. Open it, save a copy without the password, and drop that.",
      { cause: error },
    );
  }
  return damaged(error);
}

/**
 * A pdf.js step on an opened document. pdf.js tolerates what damage it can;
 * its own exceptions that still come through (the worker's included) are the
 * file's fault. Anything else is a fault of the program and stays as it is.
 */
async function fromFile<T>(step: Promise<T>): Promise<T> {
  try {
    return await step;
  } catch (error) {
    if (error instanceof Error && /^[A-Za-z]+Exception$/.test(error.name)) throw damaged(error);
    throw error;
  }
}

export interface CanvasAndContext {
  canvas: unknown;
  context: unknown;
}

/** pdf.js's own canvas maker (a document's canvasFactory): a page canvas in the browser, a native one in Node. */
export interface CanvasFactory {
  create(width: number, height: number): CanvasAndContext;
  destroy(canvasAndContext: CanvasAndContext): void;
}

/**
 * Draws the page at 200 dots per inch (at most 4000 px on its longer side) and
 * has the recogniser read it. The canvas is released as soon as the PNG is
 * made, so only one page image exists at a time.
 */
export async function recognisePage(
  page: PDFPageProxy,
  canvases: CanvasFactory,
  engine: PdfEngine,
  ocr: PageRecogniser,
): Promise<OcrLine[]> {
  const base = page.getViewport({ scale: 1 });
  const size = pageImageSize(base.width, base.height);
  let drawing: CanvasAndContext | null = null;
  try {
    drawing = canvases.create(size.width, size.height);
  } catch {
    drawing = null;
  }
  if (!drawing?.context) {
    throw new DocumentError("ocr_unavailable", "This page could not be drawn for text recognition.");
  }
  let png: Uint8Array | null;
  try {
    await fromFile(
      page.render({
        canvas: drawing.canvas as HTMLCanvasElement,
        viewport: page.getViewport({ scale: size.scale }),
        // Painted under the page, so transparent parts read as paper.
        background: "#ffffff",
      }).promise,
    );
    png = await engine.encodePng(drawing.canvas);
  } finally {
    canvases.destroy(drawing);
  }
  if (!png || png.length === 0) throw new Error("The page image could not be made");
  return ocr(png);
}

async function paintsImages(page: PDFPageProxy, engine: PdfEngine): Promise<boolean> {
  const operators = await fromFile(page.getOperatorList());
  return operators.fnArray.some((op) => engine.imageOps.has(op));
}

interface PageLines {
  lines: InputLine[];
  source: "text" | "ocr";
}

async function readPage(
  pdf: PDFDocumentProxy,
  page: PDFPageProxy,
  number: number,
  engine: PdfEngine,
  ocr: PageRecogniser | null,
): Promise<PageLines> {
  const content = await fromFile(page.getTextContent());
  const lines = groupTextRuns(content.items as TextRun[], page.getViewport({ scale: 1 }));
  if (isUsableText(lines)) return { lines, source: "text" };
  // Garbled text (a broken font encoding) is as good as none; a page without
  // text or images is simply blank.
  if (lines.length === 0 && !(await paintsImages(page, engine))) return { lines: [], source: "text" };
  if (!ocr) {
    throw new DocumentError(
      "ocr_unavailable",
      `Page ${number} is an image of text, and text recognition is not available here.`,
    );
  }
  const recognised = await recognisePage(page, pdf.canvasFactory as CanvasFactory, engine, ocr);
  return { lines: ocrToLines(recognised), source: "ocr" };
}

export async function readPdf(bytes: Uint8Array, options: PdfReadOptions): Promise<ReaderResult> {
  const engine = await (options.engine ?? loadPdfEngine)();
  // pdf.js takes the buffer over (it moves to the worker); the caller keeps its bytes.
  const task = engine.open(bytes.slice());
  try {
    let pdf: PDFDocumentProxy;
    try {
      pdf = await task.promise;
    } catch (error) {
      throw openFailure(error);
    }
    const pages: ReadPage[] = [];
    let recognised = 0;
    for (let number = 1; number <= pdf.numPages; number++) {
      if (options.signal?.aborted) throw stopped();
      const page = await fromFile(pdf.getPage(number));
      try {
        const { lines, source } = await readPage(pdf, page, number, engine, options.ocr);
        if (source === "ocr") recognised += 1;
        options.onPage?.(number, pdf.numPages, recognised);
        pages.push({ label: `Page ${number}`, segments: lines.length > 0 ? [{ type: "lines", lines, source }] : [] });
      } finally {
        // Fonts and operator lists of a read page are not needed again.
        page.cleanup();
      }
    }
    if (!pages.some((page) => page.segments.length > 0)) {
      throw new DocumentError("no_text", "No text was found in this PDF.");
    }
    return { pages, ocrPages: recognised };
  } finally {
    await task.destroy();
  }
}
