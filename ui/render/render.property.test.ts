// @vitest-environment jsdom
// Properties of the renderers over generated block trees: plain text keeps every
// word in order, HTML parses back to exactly the elements and texts it was made
// from, and Markdown read by a Markdown reader shows each text literally.
// Seeded and bounded, so a failure repeats and the run stays short.

import fc from "fast-check";
import { marked } from "marked";
import { describe, expect, it } from "vitest";
import { blockText, collapseSpaces, listItems, padRows, splitWords, tableCells, trimEnd } from "../structure/text";
import { BLOCK_TYPES, type Block, type Line } from "../structure/tree";
import { renderMarkdown } from "./markdown";
import { renderPlain } from "./plain";
import { renderHtml } from "./rich";

const SEED = 20260612;

// Pieces that mean something to HTML or Markdown, mixed with ordinary text.
const SPECIAL = [
  "<",
  ">",
  "&",
  '"',
  "'",
  "&amp;",
  "&#60;",
  "&copy;",
  "<b>",
  "</p>",
  "<!--",
  "*",
  "**",
  "_",
  "`",
  "```",
  "~",
  "~~",
  "~~~",
  "[",
  "](x)",
  "![a](b)",
  "\\",
  "|",
  "#",
  "# ",
  "-",
  "- ",
  "---",
  "+ ",
  "1. ",
  "2) ",
  "> ",
  "=",
  "===",
  ":",
];
// Addresses are left out: a reader that makes links of bare addresses ends the link after a
// backslash, so an escape right behind one shows. Plain text cannot say where such a link ends.
const piece = fc.oneof(
  fc.constantFrom(...SPECIAL),
  fc.stringMatching(/^[A-Za-z0-9]{1,5}$/),
  fc.constantFrom(" ", "  ", "\t", "\u00a0", "é", "東京", "\u{1F600}"),
);
// Recognised lines always hold some text.
const text = fc
  .array(piece, { minLength: 1, maxLength: 8 })
  .map((pieces) => pieces.join(""))
  .filter((raw) => collapseSpaces(raw) !== "");
/** Text of ordinary words only, so the plain round trip has no markers or hyphen joins to undo. */
const wordsText = fc
  .array(fc.stringMatching(/^[A-Za-z0-9.,;:!?'"()&<>/]{1,8}$/), { minLength: 1, maxLength: 6 })
  .map((words) => words.filter((w) => !/^[0-9]{1,3}[.)]$|^[A-Za-z][.)]$/.test(w) && !w.endsWith("-")).join(" "));

function toLine(raw: string, id: number): Line {
  return { id, text: collapseSpaces(raw), raw: trimEnd(raw), box: { x: 0, y: id / 20, w: 0.5, h: 0.03 } };
}

function blockOf(type: Block["type"], raws: readonly string[], extra: { ordered: boolean; level: 1 | 2 | 3 }): Block {
  const lines = raws.map(toLine);
  const block: Block = { type, lines };
  if (type === "table") {
    const rows: Line[][] = [];
    for (let i = 0; i < lines.length; i += 2) rows.push(lines.slice(i, i + 2));
    block.rows = rows;
  }
  if (type === "list") block.ordered = extra.ordered;
  if (type === "heading") block.level = extra.level;
  return block;
}

const blocksFrom = (texts: fc.Arbitrary<string>) =>
  fc.array(
    fc
      .tuple(
        fc.constantFrom(...BLOCK_TYPES),
        fc.array(texts, { minLength: 1, maxLength: 4 }),
        fc.boolean(),
        fc.constantFrom(1 as const, 2 as const, 3 as const),
      )
      .map(([type, raws, ordered, level]) => blockOf(type, raws, { ordered, level })),
    { minLength: 1, maxLength: 5 },
  );

/** What a reader sees of a text once an HTML parser has read it: CR becomes LF, NUL goes. */
function asParsed(value: string): string {
  return value.replace(/\r\n?/g, "\n").replace(/\0/g, "");
}

describe("plain text", () => {
  it("keeps every word of every block in order", () => {
    fc.assert(
      fc.property(blocksFrom(wordsText), (blocks) => {
        const expected = blocks.flatMap((block) => {
          switch (block.type) {
            case "list":
              return listItems(block).flatMap((item, i) => [block.ordered ? `${i + 1}.` : "-", ...splitWords(item)]);
            case "table":
              return tableCells(block).flatMap((row) => row.flatMap(splitWords));
            default:
              return block.lines.flatMap((line) => splitWords(line.raw));
          }
        });
        expect(splitWords(renderPlain(blocks))).toEqual(expected);
      }),
      { seed: SEED, numRuns: 300 },
    );
  }, 60_000);
});

const ALLOWED_TAGS = new Set([
  "H1",
  "H2",
  "H3",
  "P",
  "EM",
  "UL",
  "OL",
  "LI",
  "TABLE",
  "THEAD",
  "TBODY",
  "TR",
  "TH",
  "TD",
  "PRE",
]);

describe("HTML", () => {
  it("parses back to one element per block holding the block's text, and nothing else", () => {
    fc.assert(
      fc.property(blocksFrom(fc.oneof(text, fc.string({ unit: "binary", maxLength: 12 }))), (blocks) => {
        const template = document.createElement("template");
        template.innerHTML = renderHtml(blocks);
        const elements = [...template.content.children];
        expect(elements).toHaveLength(blocks.length);
        for (const element of template.content.querySelectorAll("*")) {
          expect(ALLOWED_TAGS.has(element.tagName)).toBe(true);
          expect(element.attributes).toHaveLength(0);
        }
        blocks.forEach((block, i) => {
          const element = elements[i];
          switch (block.type) {
            case "list":
              expect([...element.children].map((li) => li.textContent)).toEqual(listItems(block).map(asParsed));
              break;
            case "table": {
              const cells = [...element.querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent));
              expect(cells).toEqual(padRows(tableCells(block)).map((row) => row.map(asParsed)));
              break;
            }
            case "code":
              expect(element.textContent).toBe(asParsed(block.lines.map((line) => line.raw).join("\n")));
              break;
            default:
              expect(element.textContent).toBe(asParsed(blockText(block)));
          }
        });
      }),
      { seed: SEED, numRuns: 300 },
    );
  }, 60_000);
});

/** The text a Markdown reader shows for the rendering, per top-level element. */
function readMarkdown(markdown: string): Element[] {
  const template = document.createElement("template");
  template.innerHTML = marked.parse(markdown, { async: false, gfm: true });
  return [...template.content.children];
}

describe("Markdown", () => {
  it("reads back as the blocks' texts, literally, in blocks of the same kind", () => {
    fc.assert(
      fc.property(blocksFrom(text), (blocks) => {
        const elements = readMarkdown(renderMarkdown(blocks));
        expect(elements).toHaveLength(blocks.length);
        blocks.forEach((block, i) => {
          const element = elements[i];
          switch (block.type) {
            case "heading":
              expect(element.tagName).toBe(`H${block.level}`);
              expect(element.textContent).toBe(blockText(block));
              break;
            case "list":
              expect(element.tagName).toBe(block.ordered ? "OL" : "UL");
              expect([...element.children].map((li) => li.textContent?.trim())).toEqual(listItems(block));
              break;
            case "table": {
              expect(element.tagName).toBe("TABLE");
              const cells = [...element.querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent));
              expect(cells).toEqual(padRows(tableCells(block)));
              break;
            }
            case "code":
              expect(element.tagName).toBe("PRE");
              expect(element.textContent).toBe(block.lines.map((line) => line.raw).join("\n") + "\n");
              break;
            case "caption":
              expect(element.tagName).toBe("P");
              expect(element.firstElementChild?.tagName).toBe("EM");
              expect(element.textContent).toBe(blockText(block));
              break;
            default:
              expect(element.tagName).toBe("P");
              expect(element.textContent).toBe(blockText(block));
          }
          // Only the renderer's own markup: no images, emphasis or inline code from the text (an
          // address the reader makes a link of still shows as written).
          const inner = element.querySelectorAll("img, strong, del, code, h1, h2, h3, h4, h5, h6, hr, blockquote");
          expect(block.type === "code" ? inner.length === 1 : inner.length === 0).toBe(true);
        });
      }),
      { seed: SEED, numRuns: 300 },
    );
  }, 60_000);
});
