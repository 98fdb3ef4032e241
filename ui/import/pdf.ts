// The seam for the PDF reader: what reading a PDF is given and answers. The
// reader itself (text runs grouped into lines, image pages recognised) is not
// built yet; until it is, reading a PDF fails with ReaderUnavailableError.

import type { OcrLine } from "../structure/input";
import type { ReaderResult } from "./document";

/** Recognises one page image; the PDF reader hands it the page it could not read as text. */
export type PageRecogniser = (page: unknown) => Promise<OcrLine[]>;

export interface PdfReadOptions {
  ocr: PageRecogniser | null;
  signal?: AbortSignal;
  /** Called after each page: its number (from 1), the page count, and how many pages were recognised so far. */
  onPage?: (page: number, pageCount: number, recognised: number) => void;
}

/** A reader that this build does not have. Not a DocumentError: the file is not at fault. */
export class ReaderUnavailableError extends Error {
  override readonly name = "ReaderUnavailableError";
  readonly kind: string;

  constructor(kind: string) {
    super(`Reading ${kind} files is not available in this version.`);
    this.kind = kind;
  }
}

export async function readPdf(_bytes: Uint8Array, _options: PdfReadOptions): Promise<ReaderResult> {
  throw new ReaderUnavailableError("PDF");
}
