// From a file to one block-tree part. Blocks whose structure came from the
// file are taken over as they are; lines that need the model (PDF text,
// recognised pages, plain text, RTF body text) are stitched across pages, cut
// into chunks and structured one chunk at a time with the capture's prompt and
// checks. A chunk that keeps failing is tried with other sampling, then halved;
// blocks cut apart by a chunk boundary are joined again.
//
// The same chunks laid out by the rule-based reader of line boxes give the
// document's instant structure (instantDocument), which a caller can show while
// the model works and which the model's chunks replace one by one.
//
// The model runner and the page recogniser are handed in: this module never
// reaches the native side itself.

import type { InputLine } from "../structure/input";
import { LAYOUT_MODEL_ID, LAYOUT_MODEL_VERSION, layoutBlocks } from "../structure/layout";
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
  /**
   * Called after each chunk the model has structured but the last (whose answer completes the part returned) with the
   * document so far: those chunks as the model answered, the others laid out from their line boxes.
   */
  onChunk?: (part: Part) => void;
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

/**
 * What each work item became, in order, as one list of blocks: a chunk's first block joined to the previous chunk's
 * last one where the rules allow, never to blocks taken from the file.
 */
function joinItems(items: readonly WorkItem[], results: readonly Block[][]): Block[] {
  const blocks: Block[] = [];
  items.forEach((item, index) => {
    if (item.type === "blocks") blocks.push(...results[index]);
    else appendBlocks(blocks, results[index].map(rejoinListItems), index > 0 && items[index - 1].type === "chunk");
  });
  return blocks;
}

interface PartOrigin {
  os: string;
  capturedAt: Date;
  modelId: string;
  modelVersion: string;
}

/** One block-tree part of the document's blocks, with the document's provenance in its meta. */
function documentPart(document: ReadDocument, blocks: readonly Block[], origin: PartOrigin): Part {
  const numbered = renumber(blocks);
  return {
    blocks: numbered,
    meta: {
      ...treeCounts(numbered),
      capturedAt: origin.capturedAt.toISOString(),
      os: origin.os,
      modelId: origin.modelId,
      modelVersion: origin.modelVersion,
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

/** Each work item's blocks as taken from the file or laid out from the line boxes. */
function laidOutItems(items: readonly WorkItem[]): Block[][] {
  return items.map((item) => (item.type === "blocks" ? item.blocks : layoutBlocks(item.lines)));
}

const laidOutOrigin = (os: string, capturedAt: Date): PartOrigin => ({
  os,
  capturedAt,
  modelId: LAYOUT_MODEL_ID,
  modelVersion: LAYOUT_MODEL_VERSION,
});

/** The document's instant structure: the blocks from the file as they are, the lines laid out from their boxes. */
export function instantDocument(document: ReadDocument, os: string, capturedAt: Date): Part {
  const items = workItems(document);
  const blocks = joinItems(items, laidOutItems(items));
  if (blocks.length === 0) throw noText();
  return documentPart(document, blocks, laidOutOrigin(os, capturedAt));
}

/** One block-tree part for a read document, with the document's provenance in its meta. */
export async function structureDocument(document: ReadDocument, options: StructureOptions): Promise<Part> {
  const capturedAt = options.capturedAt ?? new Date();
  const { signal, onChunk } = options;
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
  // Until the model has answered for a chunk it stands as laid out, which only the document so far shows.
  const results = onChunk ? laidOutItems(items) : items.map((item) => (item.type === "blocks" ? item.blocks : []));
  for (const [index, item] of items.entries()) {
    if (item.type === "blocks") continue;
    try {
      results[index] = await structureChunk(item.lines, context);
    } catch (error) {
      throw error instanceof DocumentError ? error : structureFailed(document, item.pages, error);
    }
    done += 1;
    report();
    if (onChunk && done < total)
      onChunk(documentPart(document, joinItems(items, results), laidOutOrigin(options.os, capturedAt)));
  }
  const blocks = joinItems(items, results);
  if (blocks.length === 0) throw noText();
  return documentPart(document, blocks, {
    os: options.os,
    capturedAt,
    modelId: options.model.id,
    modelVersion: options.model.version,
  });
}

/** Whether some of the document's lines wait for the model: its instant structure is then not the final one. */
export function needsModel(document: ReadDocument): boolean {
  // Every non-empty run of lines becomes at least one chunk, so the chunks need not be cut to know.
  return document.pages.some((page) =>
    page.segments.some((segment) => segment.type === "lines" && segment.lines.length > 0),
  );
}

/** The first steps of an import: the size check and reading. */
export async function readImport(
  name: string,
  bytes: Uint8Array,
  options: Pick<ImportOptions, "ocr" | "signal" | "onProgress" | "pdf">,
): Promise<ReadDocument> {
  if (bytes.length > MAX_FILE_BYTES) throw fileTooLarge(bytes.length);
  if (hasPdfSignature(bytes)) preloadPdfWorker(options.pdf);
  return readDocument(name, bytes, {
    ocr: options.ocr,
    signal: options.signal,
    onProgress: options.onProgress,
    pdf: options.pdf,
  });
}

/** The whole import of a file: the size check, reading, and structuring. */
export async function importDocument(name: string, bytes: Uint8Array, options: ImportOptions): Promise<Part> {
  const capturedAt = options.capturedAt ?? new Date();
  const document = await readImport(name, bytes, options);
  return structureDocument(document, { ...options, capturedAt });
}
