// The intermediate form every reader answers and the structuring pipeline
// consumes: pages of segments, each segment either finished blocks whose
// structure came from the file or lines the model still has to structure.

import type { InputLine } from "../structure/input";
import type { Block, DocumentFormat } from "../structure/tree";

export type DocumentKind = DocumentFormat;

/** Blocks whose structure the file itself gave. */
export interface BlocksSegment {
  type: "blocks";
  blocks: Block[];
}

/** Lines that still need structuring; ids are unique within the segment. */
export interface LinesSegment {
  type: "lines";
  lines: InputLine[];
  /** "text" for positioned or synthetic text, "ocr" for lines recognised from an image. */
  source: "text" | "ocr";
}

export type Segment = BlocksSegment | LinesSegment;

export interface ReadPage {
  /** "Document", "Page {n}" or "Slide {n}". */
  label: string;
  segments: Segment[];
}

export interface ReadDocument {
  kind: DocumentKind;
  /** The file name. */
  name: string;
  pages: ReadPage[];
  /** Pages recognised from images; 0 for every kind but PDF. */
  ocrPages: number;
}

/** What a reader of one kind answers; `readDocument` adds the kind and the name. */
export interface ReaderResult {
  pages: ReadPage[];
  ocrPages: number;
}

/** Progress of an import: "reading" while a reader runs, "structuring" in the pipeline. */
export interface ImportProgress {
  phase: "reading" | "structuring";
  done: number;
  total: number;
  ocrPages: number;
}

export function singlePage(segments: Segment[]): ReaderResult {
  return { pages: [{ label: "Document", segments }], ocrPages: 0 };
}

/** True when some page holds a block or a line. */
export function hasContent(pages: readonly ReadPage[]): boolean {
  return pages.some((page) =>
    page.segments.some((segment) => (segment.type === "blocks" ? segment.blocks.length : segment.lines.length) > 0),
  );
}
