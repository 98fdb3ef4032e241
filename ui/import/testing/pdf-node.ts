// pdf.js's Node build as the PDF reader's engine in tests: the same library
// the page loads, with its main-thread worker and native canvases.

import { join } from "node:path";
import * as pdfjs from "pdfjs-dist/legacy/build/pdf.mjs";
import type { PDFDocumentLoadingTask } from "pdfjs-dist";
import { pdfEngine, type PdfEngine, type PdfEngineLoader } from "../pdf";

const data = (folder: string) => join(process.cwd(), "node_modules/pdfjs-dist", folder) + "/";

interface NativeCanvas {
  encode(format: "png"): Promise<Uint8Array>;
}

export function nodePdfEngine(): PdfEngine {
  return pdfEngine(
    pdfjs,
    {
      cMapUrl: data("cmaps"),
      cMapPacked: true,
      standardFontDataUrl: data("standard_fonts"),
      wasmUrl: data("wasm"),
      verbosity: pdfjs.VerbosityLevel.ERRORS,
    },
    async (canvas) => new Uint8Array(await (canvas as NativeCanvas).encode("png")),
  );
}

export const nodePdf: PdfEngineLoader = async () => nodePdfEngine();

/** The Node engine, keeping every loading task it opened so tests can see they were destroyed. */
export function trackedPdf(): { loader: PdfEngineLoader; tasks: PDFDocumentLoadingTask[] } {
  const tasks: PDFDocumentLoadingTask[] = [];
  const engine = nodePdfEngine();
  const loader: PdfEngineLoader = async () => ({
    ...engine,
    open(bytes) {
      const task = engine.open(bytes);
      tasks.push(task);
      return task;
    },
  });
  return { loader, tasks };
}
