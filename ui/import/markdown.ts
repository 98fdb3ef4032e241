// Markdown (GitHub-flavoured) takes its structure from the syntax, so it
// answers finished blocks; plain text keeps only lines, indents and gaps and
// leaves the structure to the model.

import { Lexer, type Token, type Tokens } from "marked";
import { collapseSpaces, trimEnd, trimSpaces } from "../structure/text";
import type { Block, Line } from "../structure/tree";
import { layoutLines, lineBuilder, type LayoutEntry, type LineBuilder } from "./builder";
import { singlePage, type ReaderResult } from "./document";
import { noText } from "./errors";

const ENTITIES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'" };

function unescapeEntities(text: string): string {
  return text.replace(/&(?:amp|lt|gt|quot|#39);/g, (entity) => ENTITIES[entity]);
}

const FRONT_MATTER = /^---\r?\n(?:[^\n]*\n)*?---(?:\r?\n|$)/;
const WEB_ADDRESS = /^https?:\/\//i;

type AnyToken = Token & { tokens?: Token[]; text?: string; raw?: string };

function inlineText(tokens: readonly Token[] | undefined, fallback = ""): string {
  if (!tokens || tokens.length === 0) return collapseSpaces(fallback);
  return collapseSpaces(tokens.map(tokenText).join(""));
}

function tokenText(token: Token): string {
  const any = token as AnyToken;
  switch (token.type) {
    case "text":
      return any.tokens && any.tokens.length > 0
        ? any.tokens.map(tokenText).join("")
        : unescapeEntities(any.text ?? "");
    case "escape":
      return (token as Tokens.Escape).text;
    case "codespan":
      // The lexer hands code spans over literally: "&amp;" inside one is what the author wrote.
      return (token as Tokens.Codespan).text;
    case "br":
      return " ";
    case "image":
      return (token as Tokens.Image).text;
    case "link": {
      const link = token as Tokens.Link;
      const label = inlineText(link.tokens, link.text);
      if (WEB_ADDRESS.test(link.href) && label !== link.href && !label.includes(link.href)) {
        return `${label} (${link.href})`;
      }
      return label;
    }
    case "html":
    case "checkbox":
      return "";
    default:
      return any.tokens ? any.tokens.map(tokenText).join("") : (any.raw ?? "");
  }
}

function htmlText(html: string): string {
  return unescapeEntities(collapseSpaces(html.replace(/<!--[\s\S]*?-->/g, "").replace(/<[^>]*>/g, " ")));
}

export function readMarkdown(source: string): ReaderResult {
  const text = source.replace(/^\ufeff/, "").replace(FRONT_MATTER, "");
  const tokens = new Lexer({ gfm: true }).lex(text);
  const build = lineBuilder();
  const blocks: Block[] = [];
  addBlocks(tokens, blocks, build);
  return singlePage([{ type: "blocks", blocks }]);
}

function addBlocks(tokens: readonly Token[], blocks: Block[], build: LineBuilder): void {
  for (const token of tokens) {
    switch (token.type) {
      case "heading": {
        const heading = token as Tokens.Heading;
        const level = Math.min(3, Math.max(1, heading.depth)) as 1 | 2 | 3;
        blocks.push(build.block("heading", [inlineText(heading.tokens, heading.text)], { level }));
        break;
      }
      case "paragraph": {
        const paragraph = token as Tokens.Paragraph;
        const content = inlineText(paragraph.tokens, paragraph.text);
        if (content !== "") blocks.push(build.block("paragraph", [content]));
        break;
      }
      case "list": {
        const list = token as Tokens.List;
        const items: Line[] = [];
        addItems(list, 0, items, build);
        if (items.length > 0) blocks.push(build.blockOf("list", items, { ordered: list.ordered }));
        break;
      }
      case "table": {
        const table = token as Tokens.Table;
        const rows = [table.header, ...table.rows].map((row) => row.map((cell) => inlineText(cell.tokens, cell.text)));
        blocks.push(build.table(rows));
        break;
      }
      case "code": {
        const code = token as Tokens.Code;
        blocks.push(
          build.blockOf(
            "code",
            code.text.split("\n").map((line) => build.code(line)),
          ),
        );
        break;
      }
      case "blockquote":
        addBlocks((token as Tokens.Blockquote).tokens, blocks, build);
        break;
      case "html": {
        const content = htmlText((token as Tokens.HTML).text);
        if (content !== "") blocks.push(build.block("paragraph", [content]));
        break;
      }
      default:
        break;
    }
  }
}

/** Items in order, each nested list's items right after their parent, one level deeper. */
function addItems(list: Tokens.List, depth: number, lines: Line[], build: LineBuilder): void {
  for (const item of list.items) {
    const texts = item.tokens
      .filter((child) => child.type !== "list")
      .map((child) => inlineText([child]))
      .filter((text) => text !== "");
    if (texts.length > 0) lines.push(build.line(texts.join(" "), depth));
    for (const child of item.tokens) {
      if (child.type === "list") addItems(child as Tokens.List, depth + 1, lines, build);
    }
  }
}

/** Plain text: lines with their indents and blank-line gaps, for the model to structure. */
export function readPlainText(source: string): ReaderResult {
  const entries: LayoutEntry[] = [];
  let gap = false;
  for (const raw of source.replace(/\r\n?/g, "\n").split("\n")) {
    const line = trimEnd(raw.replace(/\t/g, "    "));
    if (trimSpaces(line) === "") {
      if (entries.length > 0) gap = true;
      continue;
    }
    const leading = line.length - line.replace(/^ +/, "").length;
    entries.push({ text: line, indent: Math.floor(leading / 2), gapBefore: gap });
    gap = false;
  }
  if (entries.length === 0) throw noText("This file has no text in it.");
  return singlePage([{ type: "lines", lines: layoutLines(entries), source: "text" }]);
}
