// Synthetic positions for text that has none of its own. Readers that know a
// document's structure build finished blocks with the line builder; text that
// the model still has to structure gets a page-like layout, so that sizes,
// indents and blank-line gaps reach the model as geometry.

import type { InputLine } from "../structure/input";
import { collapseSpaces, padRows, trimEnd } from "../structure/text";
import type { Block, BlockType, Line } from "../structure/tree";

const CHAR_WIDTH = 0.006;
const LEFT = 0.02;

export interface LineBuilder {
  line(text: string, indent?: number): Line;
  code(text: string): Line;
  block(type: BlockType, texts: readonly string[], extra?: Pick<Block, "level" | "ordered">): Block;
  /** A block whose lines carry their own indents (list items) or were built already. */
  blockOf(type: BlockType, lines: Line[], extra?: Pick<Block, "level" | "ordered">): Block;
  table(rows: readonly (readonly string[])[]): Block;
}

/** One builder per document: ids and the running y go on across all its blocks. */
export function lineBuilder(): LineBuilder {
  let id = 0;
  let y = 0;

  const make = (text: string, raw: string, x: number): Line => {
    y += 0.001;
    return { id: id++, text, raw, box: { x, y, w: Math.max(1, text.length) * CHAR_WIDTH, h: 0.01 } };
  };

  const blockOf = (type: BlockType, lines: Line[], extra?: Pick<Block, "level" | "ordered">): Block => {
    const block: Block = { type, lines };
    if (extra?.level !== undefined) block.level = extra.level;
    if (extra?.ordered !== undefined) block.ordered = extra.ordered;
    return block;
  };

  const line = (text: string, indent = 0): Line =>
    make(collapseSpaces(text), trimEnd(text), LEFT + indent * 4 * CHAR_WIDTH);

  return {
    line,
    code(text) {
      return make(collapseSpaces(text), trimEnd(text), LEFT + leadingWidth(text) * CHAR_WIDTH);
    },
    block: (type, texts, extra) =>
      blockOf(
        type,
        texts.map((text) => line(text)),
        extra,
      ),
    blockOf,
    table(rows) {
      const grid = padRows(rows).map((row) => row.map((cell) => line(cell)));
      return { type: "table", lines: grid.flat(), rows: grid };
    },
  };
}

/** Width of the leading blanks and tabs, a tab counting four. */
function leadingWidth(text: string): number {
  let width = 0;
  for (const char of text) {
    if (char === " ") width += 1;
    else if (char === "\t") width += 4;
    else break;
  }
  return width;
}

export interface LayoutEntry {
  text: string;
  /** A font size in any unit; only its ratio to the median matters. */
  size?: number;
  /** Indent in levels. */
  indent?: number;
  /** A blank line came before this entry. */
  gapBefore?: boolean;
}

/** Lines for the model, spaced like a page: a gap is one empty line, bigger type is taller. */
export function layoutLines(entries: readonly LayoutEntry[]): InputLine[] {
  const median = medianSize(entries);
  let y = 0;
  return entries.map((entry, id) => {
    y += entry.gapBefore ? 2 : 1;
    const size = entry.size ?? median;
    return {
      id,
      text: entry.text,
      box: {
        x: LEFT + (entry.indent ?? 0) * 0.02,
        y,
        w: Math.min(0.96, Math.max(1, entry.text.length) * CHAR_WIDTH),
        h: (0.012 * size) / median,
      },
      confidence: null,
    };
  });
}

function medianSize(entries: readonly LayoutEntry[]): number {
  if (entries.length === 0) return 1;
  const sizes = entries.map((entry) => entry.size ?? 1).sort((a, b) => a - b);
  const middle = sizes.length >> 1;
  const median = sizes.length % 2 === 1 ? sizes[middle] : (sizes[middle - 1] + sizes[middle]) / 2;
  // A zero or negative median (font size 0 in a malformed file) would make every height infinite.
  return median > 0 ? median : 1;
}
