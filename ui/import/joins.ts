// Mending what cutting a document into chunks breaks: a paragraph, list, code
// block or table cut by a chunk boundary is joined again, and a list item that
// wrapped onto a second line (which the model tends to make an item of its
// own) is one item again.

import { blockText } from "../structure/text";
import type { Block, Line } from "../structure/tree";

/** A text ending like this ends its sentence or clause. */
const ENDS_SENTENCE = /[.!?:;…"'”’)\]]$/u;
const STARTS_LOWER = /^\p{Ll}/u;
const STARTS_LOWER_OR_DIGIT = /^[\p{Ll}\p{Nd}]/u;
/** A wrapped item reaches this close to the list's right edge, as a share of the list's width. */
const NEAR_RIGHT_EDGE = 0.15;
const WRAPPED_ITEM_LENGTH = 30;

const right = (line: Line) => line.box.x + line.box.w;

function joinTwoLines(first: Line, second: Line): Line {
  const left = Math.min(first.box.x, second.box.x);
  return {
    id: first.id,
    text: `${first.text} ${second.text}`,
    raw: `${first.raw} ${second.raw}`,
    box: {
      x: left,
      y: first.box.y,
      w: Math.max(right(first), right(second)) - left,
      h: second.box.y + second.box.h - first.box.y,
    },
  };
}

/** Joins each list line that wrapped onto the next one: long, reaching the right edge, unfinished, followed by lower case. */
export function rejoinListItems(block: Block): Block {
  if (block.type !== "list" || block.lines.length < 2 || block.rows) return block;
  const left = Math.min(...block.lines.map((line) => line.box.x));
  const edge = Math.max(...block.lines.map(right));
  const reach = edge - NEAR_RIGHT_EDGE * (edge - left);
  const lines: Line[] = [];
  let current = block.lines[0];
  for (const next of block.lines.slice(1)) {
    const wrapped =
      right(current) >= reach &&
      [...current.text].length >= WRAPPED_ITEM_LENGTH &&
      !ENDS_SENTENCE.test(current.text) &&
      STARTS_LOWER.test(next.text);
    if (wrapped) {
      current = joinTwoLines(current, next);
    } else {
      lines.push(current);
      current = next;
    }
  }
  lines.push(current);
  return lines.length === block.lines.length ? block : { ...block, lines };
}

function widestRow(rows: readonly Line[][]): number {
  return Math.max(0, ...rows.map((row) => row.length));
}

const rowText = (row: readonly Line[]) => row.map((cell) => cell.text).join("\t");

/**
 * The two blocks on either side of a chunk boundary as one block, or null when
 * they are separate: an unfinished paragraph and one that carries on in lower
 * case, lists of the same kind, code, and tables of the same width (a header
 * row repeated on the next page is dropped).
 */
export function joinBlocks(first: Block, second: Block): Block | null {
  if (first.type === "table" && second.type === "table") {
    if (!first.rows || !second.rows || widestRow(first.rows) !== widestRow(second.rows)) return null;
    const repeatsHeader =
      first.rows.length > 0 && second.rows.length > 0 && rowText(first.rows[0]) === rowText(second.rows[0]);
    const rows = [...first.rows, ...(repeatsHeader ? second.rows.slice(1) : second.rows)];
    return { ...first, lines: rows.flat(), rows };
  }
  // Rows on anything but a table are the model's stray output: not worth merging.
  if (first.rows || second.rows) return null;
  const joined = { ...first, lines: [...first.lines, ...second.lines] };
  if (first.type === "paragraph" && second.type === "paragraph") {
    return !ENDS_SENTENCE.test(blockText(first)) && STARTS_LOWER_OR_DIGIT.test(blockText(second)) ? joined : null;
  }
  if (first.type === "list" && second.type === "list") {
    return (first.ordered ?? false) === (second.ordered ?? false) ? joined : null;
  }
  if (first.type === "code" && second.type === "code") return joined;
  return null;
}

/** Appends blocks, joining the first of them to the last block so far when `join` allows it and the rule does. */
export function appendBlocks(blocks: Block[], more: readonly Block[], join: boolean): Block[] {
  if (join && blocks.length > 0 && more.length > 0) {
    const joined = joinBlocks(blocks[blocks.length - 1], more[0]);
    if (joined) {
      blocks[blocks.length - 1] = joined;
      blocks.push(...more.slice(1));
      return blocks;
    }
  }
  blocks.push(...more);
  return blocks;
}
