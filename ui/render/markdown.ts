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

const INLINE_SPECIALS = /[\\`*_[\]<>]/g;
const TABLE_SPECIALS = /[\\`*_[\]<>|]/g;

export function escapeMarkdown(text: string, inTable = false): string {
  return text.replace(inTable ? TABLE_SPECIALS : INLINE_SPECIALS, "\\$&");
}

const BLOCK_MARKER = new RegExp(
  `^(?:#{1,6}${WHITESPACE_CLASS}|[-+]${WHITESPACE_CLASS}|[0-9]+[.)]${WHITESPACE_CLASS}|>)`,
);

/** Puts one backslash before a block marker at the start of the text (after its indentation). */
export function escapeLineStart(text: string): string {
  let indent = 0;
  while (indent < text.length && isWhitespace(text[indent])) indent++;
  const rest = text.slice(indent);
  return BLOCK_MARKER.test(rest) ? `${text.slice(0, indent)}\\${rest}` : text;
}

function longestBacktickRun(text: string): number {
  let longest = 0;
  for (const run of text.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  return longest;
}

function tableRow(cells: readonly string[]): string {
  return `| ${cells.join(" | ")} |`;
}

function markdownBlock(block: Block): string {
  switch (block.type) {
    case "heading":
      return `${"#".repeat(headingLevel(block))} ${escapeMarkdown(blockText(block))}`;
    case "list":
      return listItems(block)
        .map((item, i) => listPrefix(block, i) + escapeMarkdown(item))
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
  return blocks.map(markdownBlock).join("\n\n");
}
