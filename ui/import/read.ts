// The front door of document import: the file's bytes, its kind, and the
// reader of that kind.

import { decodeLatin1, decodeText } from "./decode";
import { hasContent, type ImportProgress, type ReadDocument, type ReaderResult } from "./document";
import { readDocx } from "./docx";
import { fileTooLarge, MAX_FILE_BYTES, noText } from "./errors";
import { detectKind } from "./kinds";
import { readMarkdown, readPlainText } from "./markdown";
import { readPdf, type PageRecogniser, type PdfEngineLoader } from "./pdf";
import { readPptx } from "./pptx";
import { readRtf } from "./rtf";
import { zipEntryNames } from "./zip";

/** A dropped or chosen file; the browser's File fits. */
export interface FileLike {
  readonly size?: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/**
 * The bytes of a file. A file over the size limit is refused before it is
 * read, so a huge drop never has to fit in memory first.
 */
export async function readFileBytes(file: FileLike): Promise<Uint8Array> {
  if (file.size !== undefined && file.size > MAX_FILE_BYTES) throw fileTooLarge(file.size);
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    const message = error instanceof Error && error.message !== "" ? error.message : "unknown error";
    throw new Error(`The file couldn't be read: ${message}`, { cause: error });
  }
}

export interface ReadOptions {
  /** Recognises the image of a PDF page that holds no usable text; none where recognition is unavailable. */
  ocr?: PageRecogniser | null;
  signal?: AbortSignal;
  onProgress?: (progress: ImportProgress) => void;
  /** pdf.js for PDF files; the page's own copy when not given. */
  pdf?: PdfEngineLoader;
}

/** Detects the kind and reads the file with that kind's reader. */
export async function readDocument(name: string, bytes: Uint8Array, options: ReadOptions = {}): Promise<ReadDocument> {
  const kind = detectKind(name, bytes, bytes[0] === 0x50 ? zipEntryNames(bytes) : []);
  let result: ReaderResult;
  switch (kind) {
    case "pdf":
      result = await readPdf(bytes, {
        ocr: options.ocr ?? null,
        signal: options.signal,
        engine: options.pdf,
        onPage: (page, total, recognised) =>
          options.onProgress?.({ phase: "reading", done: page, total, ocrPages: recognised }),
      });
      break;
    case "docx":
      result = readDocx(bytes);
      break;
    case "pptx":
      result = readPptx(bytes);
      break;
    case "md":
      result = readMarkdown(decodeText(bytes));
      break;
    case "txt":
      result = readPlainText(decodeText(bytes));
      break;
    case "rtf":
      result = readRtf(decodeLatin1(bytes));
      break;
  }
  if (!hasContent(result.pages)) throw noText();
  return { kind, name, pages: result.pages, ocrPages: result.ocrPages };
}
