// Markdown whose text stays literal: inline syntax characters are escaped
// everywhere, and a paragraph that would open a heading, list or quote gets a
// backslash before its marker.

import {
  blockText,
  codeText,
  headingLevel,
  isWhitespace,
  listItems,
  padRows,
  tableCells,
  WHITESPACE_CLASS,
} from "../structure/text";
import type { Block } from "../structure/tree";
import { listPrefix } from "./plain";

const INLINE_SPECIALS = /[\\`*_~[\]<>]/g;
const TABLE_SPECIALS = /[\\`*_~[\]<>|]/g;
// "&copy;", "&#60;", "&#x3C;": a reader would show the character the reference names.
const ENTITY_START = /&(?=#[0-9]{1,7};|#[xX][0-9a-fA-F]{1,6};|[A-Za-z][A-Za-z0-9]{0,31};)/g;

export function escapeMarkdown(text: string, inTable = false): string {
  return text.replace(inTable ? TABLE_SPECIALS : INLINE_SPECIALS, "\\$&").replace(ENTITY_START, "\\&");
}

const BLOCK_MARKER = new RegExp(`^(?:(?:#{1,6}|[-+]|[0-9]+[.)])(?:${WHITESPACE_CLASS}|$)|>|---)`);

/**
 * Puts one backslash before a block marker at the start of the text (after its indentation); in
 * a numbered marker before its "." or ")", since a backslash before a digit would show.
 */
export function escapeLineStart(text: string): string {
  let indent = 0;
  while (indent < text.length && isWhitespace(text[indent])) indent++;
  const rest = text.slice(indent);
  if (!BLOCK_MARKER.test(rest)) return text;
  const digits = /^[0-9]*/.exec(rest)?.[0].length ?? 0;
  return `${text.slice(0, indent + digits)}\\${rest.slice(digits)}`;
}

function longestBacktickRun(text: string): number {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

function tableRow(cells: readonly string[]): string {
  return `| ${cells.join(" | ")} |`;
}

/**
 * A reader joins a list to the list of the same kind before it; one with the other marker ("*",
 * "1)") starts a list of its own.
 */
function markdownListPrefix(block: Block, index: number, otherMarker: boolean): string {
  const prefix = listPrefix(block, index);
  if (!otherMarker) return prefix;
  return block.ordered === true ? prefix.replace(".", ")") : "* ";
}

function markdownBlock(block: Block, otherMarker: boolean): string {
  switch (block.type) {
    case "heading":
      return `${"#".repeat(headingLevel(block))} ${escapeMarkdown(blockText(block))}`;
    case "list":
      return listItems(block)
        .map((item, i) => markdownListPrefix(block, i, otherMarker) + escapeLineStart(escapeMarkdown(item)))
        .join("\n");
    case "table": {
      const [header = [], ...body] = padRows(tableCells(block)).map((row) =>
        row.map((cell) => escapeMarkdown(cell, true)),
      );
      return [tableRow(header), tableRow(header.map(() => "---")), ...body.map(tableRow)].join("\n");
    }
    case "code": {
      const code = codeText(block);
      const fence = "`".repeat(Math.max(3, longestBacktickRun(code) + 1));
      return `${fence}\n${code}\n${fence}`;
    }
    case "caption":
      return `*${escapeMarkdown(blockText(block))}*`;
    default:
      return escapeLineStart(escapeMarkdown(blockText(block)));
  }
}

export function renderMarkdown(blocks: readonly Block[]): string {
  let otherMarker = false;
  return blocks
    .map((block, i) => {
      const previous = blocks[i - 1];
      const joins =
        block.type === "list" && previous?.type === "list" && (previous.ordered === true) === (block.ordered === true);
      // Alternating, so the third list of a run parts from the second as well.
      otherMarker = joins && !otherMarker;
      return markdownBlock(block, otherMarker);
    })
    .join("\n\n");
}
