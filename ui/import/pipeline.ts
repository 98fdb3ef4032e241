// From a file to one block-tree part. Blocks whose structure came from the
// file are taken over as they are; lines that need the model (PDF text,
// recognised pages, plain text, RTF body text) are stitched across pages, cut
// into chunks and structured one chunk at a time with the capture's prompt and
// checks. A chunk that keeps failing is tried with other sampling, then halved;
// blocks cut apart by a chunk boundary are joined again.
//
// The model runner and the page recogniser are handed in: this module never
// reaches the native side itself.

import type { InputLine } from "../structure/input";
import type { ModelRunner, SamplingOptions } from "../structure/model";
import { modelAsker, structureLines, type Asker, type ModelIdentity } from "../structure/structure";
import { treeCounts } from "../structure/text";
import type { Block, Line, Part } from "../structure/tree";
import type { StructureMeta } from "../structure/validate";
import { cutChunks, halvingPoint, relay, stackRuns, type Run } from "./chunks";
import type { ImportProgress, ReadDocument } from "./document";
import { DocumentError, fileTooLarge, MAX_FILE_BYTES, noText } from "./errors";
import { appendBlocks, rejoinListItems } from "./joins";
import { hasPdfSignature } from "./kinds";
import { preloadPdfWorker, stopped, type PageRecogniser, type PdfEngineLoader } from "./pdf";
import { readDocument } from "./read";

/** The second sampling setting, tried when the default one fails twice. */
const SAMPLINGS: readonly SamplingOptions[] = [{}, { temperature: 0.3, seed: 7 }];
/** A failing chunk shorter than this is not halved: its failure stands. */
const MIN_HALVED_LINES = 12;

export interface StructureOptions {
  os: string;
  model: ModelIdentity;
  /** The model runner (the native run_llama). */
  run: ModelRunner;
  /** Stops the work between chunks (and before each model run). */
  signal?: AbortSignal;
  onProgress?: (progress: ImportProgress) => void;
  /** When structuring began; the start of the call when not given. */
  capturedAt?: Date;
}

export interface ImportOptions extends StructureOptions {
  /** Recognises the image of a PDF page without usable text (the native ocr_image); none where unavailable. */
  ocr?: PageRecogniser | null;
  /** pdf.js for PDF files; the page's own copy when not given. */
  pdf?: PdfEngineLoader;
}

/** What the pipeline works through in order: blocks taken over, or lines for the model. */
export type WorkItem =
  | { type: "blocks"; blocks: Block[] }
  /** `pages`: the page label, or the first and last page joined by " to ". */
  | { type: "chunk"; lines: InputLine[]; pages: string };

/**
 * Blocks segments become items of their own; the lines segments between them
 * form one stream across pages, cut into chunks. A page that had blocks ends
 * the stream too, so lines never run on across blocks from the file.
 */
export function workItems(document: ReadDocument): WorkItem[] {
  const items: WorkItem[] = [];
  let pending: Run[] = [];
  const flush = () => {
    for (const chunk of cutChunks(stackRuns(pending))) {
      const first = document.pages[chunk[0].page].label;
      const last = document.pages[chunk[chunk.length - 1].page].label;
      items.push({
        type: "chunk",
        lines: relay(chunk.map((item) => item.line)),
        pages: first === last ? first : `${first} to ${last}`,
      });
    }
    pending = [];
  };
  document.pages.forEach((page, index) => {
    let hadBlocks = false;
    for (const segment of page.segments) {
      if (segment.type === "lines") {
        if (segment.lines.length > 0) pending.push({ lines: segment.lines, page: index });
      } else {
        flush();
        items.push({ type: "blocks", blocks: segment.blocks });
        hadBlocks = true;
      }
    }
    if (hadBlocks) flush();
  });
  flush();
  return items;
}

interface ChunkContext {
  ask: (sampling: SamplingOptions) => Asker;
  meta: StructureMeta;
  signal?: AbortSignal;
}

/**
 * Both sampling settings (each with the capture's two attempts), then, for a
 * chunk of 12 lines or more, each half on its own. Blocks that the halving cut
 * apart are joined again.
 */
async function structureChunk(lines: InputLine[], context: ChunkContext): Promise<Block[]> {
  if (context.signal?.aborted) throw stopped();
  let failure: unknown;
  for (const sampling of SAMPLINGS) {
    try {
      return (await structureLines(lines, context.ask(sampling), context.meta)).blocks;
    } catch (error) {
      if (context.signal?.aborted) throw stopped();
      failure = error;
    }
  }
  if (lines.length < MIN_HALVED_LINES) throw failure;
  const cut = halvingPoint(lines);
  const first = await structureChunk(relay(lines.slice(0, cut)), context);
  const second = await structureChunk(relay(lines.slice(cut)), context);
  return appendBlocks(first, second, true);
}

/** Line ids from 0 over the whole part, in block order; a table's cells row by row. */
function renumber(blocks: readonly Block[]): Block[] {
  let id = 0;
  const number = (line: Line): Line => ({ id: id++, text: line.text, raw: line.raw, box: line.box });
  return blocks.map((block) => {
    if (block.type === "table" && block.rows) {
      const rows = block.rows.map((row) => row.map(number));
      return { ...block, lines: rows.flat(), rows };
    }
    const lines = block.lines.map(number);
    return block.rows ? { ...block, lines, rows: block.rows.map((row) => row.map(number)) } : { ...block, lines };
  });
}

function structureFailed(document: ReadDocument, pages: string, cause: unknown): DocumentError {
  const where = document.pages.length > 1 ? ` (${pages})` : "";
  return new DocumentError(
    "structure_failed",
    `Couldn't structure part of this document${where}. Nothing was copied.`,
    {
      cause,
    },
  );
}

/** One block-tree part for a read document, with the document's provenance in its meta. */
export async function structureDocument(document: ReadDocument, options: StructureOptions): Promise<Part> {
  const capturedAt = options.capturedAt ?? new Date();
  const { signal } = options;
  const items = workItems(document);
  const total = items.filter((item) => item.type === "chunk").length;
  let done = 0;
  const report = () => options.onProgress?.({ phase: "structuring", done, total, ocrPages: document.ocrPages });
  const context: ChunkContext = {
    ask: (sampling) => {
      const ask = modelAsker(options.run, sampling);
      // A stop also spares the model runs a failing chunk still has left.
      return (lines) => (signal?.aborted ? Promise.reject(stopped()) : ask(lines));
    },
    meta: { os: options.os, modelId: options.model.id, modelVersion: options.model.version, capturedAt },
    signal,
  };

  report();
  const blocks: Block[] = [];
  let afterChunk = false;
  for (const item of items) {
    if (item.type === "blocks") {
      blocks.push(...item.blocks);
      afterChunk = false;
      continue;
    }
    let structured: Block[];
    try {
      structured = await structureChunk(item.lines, context);
    } catch (error) {
      throw error instanceof DocumentError ? error : structureFailed(document, item.pages, error);
    }
    appendBlocks(blocks, structured.map(rejoinListItems), afterChunk);
    afterChunk = true;
    done += 1;
    report();
  }
  if (blocks.length === 0) throw noText();

  const numbered = renumber(blocks);
  return {
    blocks: numbered,
    meta: {
      ...treeCounts(numbered),
      capturedAt: capturedAt.toISOString(),
      os: options.os,
      modelId: options.model.id,
      modelVersion: options.model.version,
      source: {
        kind: "document",
        format: document.kind,
        name: document.name,
        pages: document.pages.length,
        ocrPages: document.ocrPages,
      },
    },
  };
}

/** The whole import of a file: the size check, reading, and structuring. */
export async function importDocument(name: string, bytes: Uint8Array, options: ImportOptions): Promise<Part> {
  const capturedAt = options.capturedAt ?? new Date();
  if (bytes.length > MAX_FILE_BYTES) throw fileTooLarge(bytes.length);
  if (hasPdfSignature(bytes)) preloadPdfWorker(options.pdf);
  const document = await readDocument(name, bytes, {
    ocr: options.ocr,
    signal: options.signal,
    onProgress: options.onProgress,
    pdf: options.pdf,
  });
  return structureDocument(document, { ...options, capturedAt });
}
