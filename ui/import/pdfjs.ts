// pdf.js in the page. Its worker and its data files (standard fonts, character
// maps, image decoders) are served by the app itself, so reading works offline
// and under the page's content security policy: no eval, workers and scripts
// from the app's own origin only.

import type * as PdfJs from "pdfjs-dist";
import { pdfEngine, type PdfEngine } from "./pdf";
import workerUrl from "./pdf-worker?worker&url";
import { installStreamIterator } from "./stream-iterator";

let loading: Promise<PdfEngine> | null = null;

/** Loads pdf.js and starts its worker, once per page; a failed load is tried again next time. */
export function browserPdfEngine(): Promise<PdfEngine> {
  loading ??= load().catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

async function load(): Promise<PdfEngine> {
  installStreamIterator();
  const pdfjs: typeof PdfJs = await import("pdfjs-dist");
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  // One worker for every document of the page: started now, so the first
  // document does not wait for it, and kept when a document is closed.
  const worker = new pdfjs.PDFWorker();
  // A worker that cannot start is a fault of the page, not of the file: let it
  // fail here rather than as a document that "could not be opened".
  await worker.promise;
  // The build copies the data folders beside the page's scripts (see vite.config.ts).
  const here = import.meta.url;
  const folder = (name: string) => new URL(`../pdfjs/${name}/`, here).href;
  return pdfEngine(
    pdfjs,
    {
      worker,
      cMapUrl: folder("cmaps"),
      cMapPacked: true,
      standardFontDataUrl: folder("standard_fonts"),
      wasmUrl: folder("wasm"),
    },
    encodePng,
  );
}

function encodePng(canvas: unknown): Promise<Uint8Array | null> {
  return new Promise((resolve, reject) => {
    (canvas as HTMLCanvasElement).toBlob((blob) => {
      if (!blob) resolve(null);
      else blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
    }, "image/png");
  });
}
