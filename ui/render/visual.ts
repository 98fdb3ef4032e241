// A monospace layout that keeps every line at the column where it stood on
// screen, with tables drawn as box tables. Widths count characters (code
// points), so a character outside the Basic Multilingual Plane is never cut
// in half by wrapping.

import { codeText, padRows, tableCells, trimSpaces } from "../structure/text";
import type { Block, Box, Line } from "../structure/tree";

export const VISUAL_WIDTH = 100;

function charLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** Greedy wrapping at single spaces; a word longer than the width is cut into pieces of exactly the width. */
export function wrapWords(text: string, width: number): string[] {
  const limit = Math.max(1, Math.floor(width));
  const out: string[] = [];
  let line = "";
  let lineLength = 0;
  for (const word of text.split(" ")) {
    if (word === "") continue;
    let piece = Array.from(word);
    if (piece.length > limit) {
      if (lineLength > 0) {
        out.push(line);
        line = "";
        lineLength = 0;
      }
      while (piece.length > limit) {
        out.push(piece.slice(0, limit).join(""));
        piece = piece.slice(limit);
      }
    }
    const pieceText = piece.join("");
    if (lineLength === 0) {
      line = pieceText;
      lineLength = piece.length;
    } else if (lineLength + 1 + piece.length <= limit) {
      line += " " + pieceText;
      lineLength += 1 + piece.length;
    } else {
      out.push(line);
      line = pieceText;
      lineLength = piece.length;
    }
  }
  if (lineLength > 0) out.push(line);
  return out.length === 0 ? [""] : out;
}

/** The middle value, the mean of the two middle ones for an even count, 0 for none. */
export function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function padEnd(text: string, width: number): string {
  return text + " ".repeat(Math.max(0, width - charLength(text)));
}

/** Draws padded rows as a box table that fits 100 characters when it can. */
export function renderBoxTable(rows: readonly (readonly string[])[]): string {
  if (rows.length === 0 || rows[0].length === 0) return "";
  const columns = rows[0].length;
  const budget = VISUAL_WIDTH - (columns + 1) - 2 * columns;
  const widths: number[] = [];
  for (let c = 0; c < columns; c++) {
    widths.push(rows.reduce((max, row) => Math.max(max, charLength(row[c] ?? "")), 1));
  }
  // Narrow the widest column (leftmost of equals) one step at a time.
  let total = widths.reduce((a, b) => a + b, 0);
  while (total > budget) {
    let widest = 0;
    for (let c = 1; c < columns; c++) if (widths[c] > widths[widest]) widest = c;
    if (widths[widest] === 1) break;
    widths[widest]--;
    total--;
  }

  const border = (left: string, middle: string, right: string) =>
    left + widths.map((w) => "\u2500".repeat(w + 2)).join(middle) + right;
  const rowLines = (row: readonly string[]): string[] => {
    const cells = widths.map((w, c) => wrapWords(row[c] ?? "", w));
    const height = cells.reduce((max, cell) => Math.max(max, cell.length), 0);
    const lines: string[] = [];
    for (let k = 0; k < height; k++) {
      lines.push("\u2502" + cells.map((cell, c) => ` ${padEnd(cell[k] ?? "", widths[c])} `).join("\u2502") + "\u2502");
    }
    return lines;
  };

  const out = [border("\u250c", "\u252c", "\u2510")];
  rows.forEach((row, r) => {
    out.push(...rowLines(row));
    out.push(r < rows.length - 1 ? border("\u251c", "\u253c", "\u2524") : border("\u2514", "\u2534", "\u2518"));
  });
  return out.join("\n");
}

function visualLines(block: Block): Line[] {
  return block.rows !== undefined ? block.rows.flat() : block.lines;
}

interface Layout {
  charWidth: number;
  left: number;
}

function layoutOf(blocks: readonly Block[]): Layout {
  const lines = blocks.flatMap(visualLines);
  const ratios: number[] = [];
  for (const line of lines) {
    const length = charLength(line.text);
    if (length > 0) ratios.push(line.box.w / length);
  }
  const width = median(ratios);
  // Only a zero (or broken) width falls back; a negative one is kept, and its indents then clamp to 0.
  const charWidth = Number.isFinite(width) && width !== 0 ? width : 0.01;
  let left = Infinity;
  for (const line of lines) if (Number.isFinite(line.box.x)) left = Math.min(left, line.box.x);
  if (left === Infinity) left = 0;
  return { charWidth, left };
}

// Halves round up. Box fractions carry binary noise of a few units in the last place (0.125 - 0.1 is a
// hair under 0.025), so the quotient is cut to fifteen significant digits first: enough to drop that
// noise, not enough to turn a real 2.49999999999996 into a half.
function roundColumn(value: number): number {
  return Math.round(Number(value.toPrecision(15)));
}

function place(text: string, box: Box | undefined, layout: Layout): string[] {
  const column = box === undefined ? 0 : roundColumn((box.x - layout.left) / layout.charWidth);
  const indent = Number.isFinite(column) ? Math.max(0, column) : 0;
  return wrapWords(text, VISUAL_WIDTH).map((piece) => {
    const length = charLength(piece);
    const shift = indent + length > VISUAL_WIDTH ? Math.max(0, VISUAL_WIDTH - length) : indent;
    return " ".repeat(shift) + piece;
  });
}

function visualBlock(block: Block, layout: Layout): string {
  if (block.type === "table") return renderBoxTable(padRows(tableCells(block)));
  if (block.type === "code") {
    const lastBox = block.lines[block.lines.length - 1]?.box;
    return codeText(block)
      .split("\n")
      .flatMap((piece, k) => place(trimSpaces(piece), block.lines[k]?.box ?? lastBox, layout))
      .join("\n");
  }
  return block.lines.flatMap((line) => place(line.text, line.box, layout)).join("\n");
}

export function renderVisual(blocks: readonly Block[]): string {
  const layout = layoutOf(blocks);
  return blocks
    .map((block) => visualBlock(block, layout))
    .join("\n\n")
    .replace(/[ \t]+$/gm, "");
}
