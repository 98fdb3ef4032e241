// The block tree: the only form in which captured or imported text is kept.
// These records are stored as JSON exactly as they are in memory, so the key
// order of every object literal that builds them is part of the stored format.

/** Where a line sits: fractions of the captured area (synthetic for documents). */
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The smallest box around all the given boxes; an empty one at the origin when there are none. */
export function enclosingBox(items: readonly { box: Box }[]): Box {
  if (items.length === 0) return { x: 0, y: 0, w: 0, h: 0 };
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const { box } of items) {
    left = Math.min(left, box.x);
    top = Math.min(top, box.y);
    right = Math.max(right, box.x + box.w);
    bottom = Math.max(bottom, box.y + box.h);
  }
  return { x: left, y: top, w: right - left, h: bottom - top };
}

/** One recognised (or read) line inside a block. */
export interface Line {
  /** Position in the recognition result of its area; unique within a part, may have gaps. */
  id: number;
  /** The recognised text with every whitespace run collapsed to one space. */
  text: string;
  /** The recognised text with trailing whitespace removed and indentation kept. */
  raw: string;
  box: Box;
}

export const BLOCK_TYPES = ["heading", "paragraph", "list", "table", "code", "caption"] as const;
export type BlockType = (typeof BLOCK_TYPES)[number];

export type HeadingLevel = 1 | 2 | 3;

export interface Block {
  type: BlockType;
  /** The block's lines in order; for a table, its cells row by row. */
  lines: Line[];
  /** Heading level; a heading without one counts as level 2. */
  level?: HeadingLevel;
  /** True for a numbered list; absent or false for bullets. */
  ordered?: boolean;
  /** Table rows, one line per cell; rows may differ in length. */
  rows?: Line[][];
}

export type DocumentFormat = "pdf" | "docx" | "pptx" | "md" | "txt" | "rtf";

export interface DocumentSource {
  kind: "document";
  format: DocumentFormat;
  /** The file name. */
  name: string;
  /** Pages the reader produced. */
  pages: number;
  /** How many of them were read by text recognition. */
  ocrPages: number;
}

export type OsName = "macos" | "windows" | "linux";

export interface PartMeta {
  wordCount: number;
  lineCount: number;
  blockCount: number;
  /** ISO-8601 UTC time with milliseconds and "Z" at which structuring of this part began. */
  capturedAt: string;
  /** OS name from the native core; kept as text because stored rows may come from elsewhere. */
  os: string;
  modelId: string;
  modelVersion: string;
  /** Present only in parts made from a document. */
  source?: DocumentSource;
}

export interface Part {
  blocks: Block[];
  meta: PartMeta;
}

/** What a capture row's tree column holds: never empty. */
export type CaptureTree = Part[];

/** The counts stored in a part's meta and summed per capture. */
export interface TreeCounts {
  wordCount: number;
  lineCount: number;
  blockCount: number;
}
