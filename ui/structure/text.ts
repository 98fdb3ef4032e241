// Text helpers shared by everything built on the block tree: normalising a
// line, counting words, joining lines into a paragraph, list markers, counts.

import type { Block, HeadingLevel, TreeCounts } from "./tree";

// The whitespace characters, as the body of a regular-expression class: ASCII
// space and controls, no-break space, Ogham space, the U+2000 spaces, line and
// paragraph separators, narrow no-break, medium mathematical and ideographic
// space, and the byte-order mark. U+0085 and U+180E are deliberately not in it.
const WS = " \t\n\v\f\r\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff";

/** One whitespace character, for building regular expressions. */
export const WHITESPACE_CLASS = `[${WS}]`;

const WS_RUN = new RegExp(`[${WS}]+`, "g");
const WS_EDGES = new RegExp(`^[${WS}]+|[${WS}]+$`, "g");
const WS_END = new RegExp(`[${WS}]+$`);
const WS_ONE = new RegExp(`^[${WS}]$`);

export function isWhitespace(char: string): boolean {
  return WS_ONE.test(char);
}

/** Every whitespace run becomes one space; leading and trailing whitespace goes. */
export function collapseSpaces(text: string): string {
  return text.replace(WS_RUN, " ").replace(WS_EDGES, "");
}

/** Removes leading and trailing whitespace of the shared set. */
export function trimSpaces(text: string): string {
  return text.replace(WS_EDGES, "");
}

/** Removes trailing whitespace only; indentation stays. */
export function trimEnd(text: string): string {
  return text.replace(WS_END, "");
}

export function splitWords(text: string): string[] {
  return collapseSpaces(text)
    .split(" ")
    .filter((word) => word !== "");
}

export function countWords(text: string): number {
  return splitWords(text).length;
}

const ENDS_WITH_LETTER_HYPHEN = /[A-Za-z]-$/;
const STARTS_LOWER = /^[a-z]/;

/**
 * Joins line texts into one paragraph. A word broken at a hyphen across a line
 * break ("Fri-" then "day") is joined back; "e-" then "Mail" and "3-" then
 * "day" keep the hyphen, because those hyphens are more likely real.
 */
export function joinLines(texts: readonly string[]): string {
  let result = "";
  for (const raw of texts) {
    const text = collapseSpaces(raw);
    if (text === "") continue;
    if (result === "") {
      result = text;
    } else if (ENDS_WITH_LETTER_HYPHEN.test(result) && STARTS_LOWER.test(text)) {
      result = result.slice(0, -1) + text;
    } else {
      result += " " + text;
    }
  }
  return result;
}

/** A heading's level; missing, or out of range in stored data, counts as 2. */
export function headingLevel(block: Block): HeadingLevel {
  return block.level === 1 || block.level === 3 ? block.level : 2;
}

export function blockText(block: Block): string {
  return joinLines(block.lines.map((line) => line.text));
}

// A bullet, "1." / "(12)" style numbers of up to three digits, or "a)" / "(b."
// style letters, always followed by whitespace.
const LIST_MARKER = new RegExp(
  `^(?:[\u2022\u25e6\u25aa\u25ab\u25cf\u25cb\u25a0\u25a1\u2023\u2043\u00b7*+\u2013\u2014-]` +
    `|\\(?[0-9]{1,3}[.)]|\\(?[A-Za-z][.)])[${WS}]+`,
);

/** Removes one leading list marker; a text that would become empty is kept whole. */
export function stripListMarker(text: string): string {
  const match = LIST_MARKER.exec(text);
  if (match === null) return text;
  const rest = text.slice(match[0].length);
  return rest === "" ? text : rest;
}

export function listItems(block: Block): string[] {
  return block.lines.map((line) => stripListMarker(line.text));
}

/** Cell texts row by row; a block without rows has none. */
export function tableCells(block: Block): string[][] {
  return (block.rows ?? []).map((row) => row.map((cell) => cell.text));
}

/** Extends every row with empty cells to the length of the longest. */
export function padRows(rows: readonly (readonly string[])[]): string[][] {
  const width = rows.reduce((max, row) => Math.max(max, row.length), 0);
  return rows.map((row) => {
    const padded = row.slice();
    while (padded.length < width) padded.push("");
    return padded;
  });
}

export function codeText(block: Block): string {
  return block.lines.map((line) => line.raw).join("\n");
}

/**
 * Words of the blocks as a reader sees them: list markers are not words, and
 * a word split by a hyphen across two lines counts once.
 */
export function countTreeWords(blocks: readonly Block[]): number {
  let total = 0;
  for (const block of blocks) {
    if (block.rows !== undefined) {
      for (const row of block.rows) for (const cell of row) total += countWords(cell.text);
    } else if (block.type === "list") {
      for (const item of listItems(block)) total += countWords(item);
    } else {
      total += countWords(blockText(block));
    }
  }
  return total;
}

export function countTreeLines(blocks: readonly Block[]): number {
  let total = 0;
  for (const block of blocks) {
    total += block.rows !== undefined ? block.rows.reduce((n, row) => n + row.length, 0) : block.lines.length;
  }
  return total;
}

/** The three counts stored in a part's meta. */
export function treeCounts(blocks: readonly Block[]): TreeCounts {
  return { wordCount: countTreeWords(blocks), lineCount: countTreeLines(blocks), blockCount: blocks.length };
}
