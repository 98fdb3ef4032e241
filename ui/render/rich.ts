// HTML for rich pasting and previews. Every text goes through escapeHtml, and
// tag names come from a fixed list, so nothing in a capture can inject markup.

import { blockText, codeText, headingLevel, listItems, padRows, tableCells } from "../structure/text";
import type { Block } from "../structure/tree";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function element(tag: string, inner: string): string {
  return `<${tag}>${inner}</${tag}>`;
}

function htmlRow(cells: readonly string[], cellTag: "th" | "td"): string {
  return element("tr", cells.map((cell) => element(cellTag, escapeHtml(cell))).join(""));
}

function htmlBlock(block: Block): string {
  switch (block.type) {
    case "heading":
      return element(`h${headingLevel(block)}`, escapeHtml(blockText(block)));
    case "list":
      return element(
        block.ordered === true ? "ol" : "ul",
        listItems(block)
          .map((item) => element("li", escapeHtml(item)))
          .join(""),
      );
    case "table": {
      const [header = [], ...body] = padRows(tableCells(block));
      const head = element("thead", htmlRow(header, "th"));
      const rows = element("tbody", body.map((row) => htmlRow(row, "td")).join(""));
      return element("table", head + rows);
    }
    case "code": {
      // A parser drops the line feed right after <pre>: a text starting with one needs another.
      const code = escapeHtml(codeText(block));
      return element("pre", code.startsWith("\n") ? `\n${code}` : code);
    }
    case "caption":
      return element("p", element("em", escapeHtml(blockText(block))));
    default:
      return element("p", escapeHtml(blockText(block)));
  }
}

export function renderHtml(blocks: readonly Block[]): string {
  return blocks.map(htmlBlock).join("\n");
}
