// Word documents: the structure comes from paragraph styles, outline levels,
// numbering and tables. One page "Document" with one segment of blocks.

import { collapseSpaces, trimSpaces } from "../structure/text";
import type { Block, HeadingLevel, Line } from "../structure/tree";
import { lineBuilder, type LineBuilder } from "./builder";
import { singlePage, type ReaderResult } from "./document";
import { DocumentError } from "./errors";
import { isMonospaceFont } from "./ooxml";
import { unzipParts } from "./zip";
import { attr, childrenNamed, childVal, firstChild, firstDescendant, parseXml, walkElements } from "./xml";

const DOCUMENT = "word/document.xml";
const STYLES = "word/styles.xml";
const NUMBERING = "word/numbering.xml";

interface WordStyle {
  name: string;
  basedOn: string | null;
  outline: number | null;
  numId: string | null;
  mono: boolean;
}

interface WordParagraph {
  text: string;
  /** The paragraph's own style first, then what it is based on. */
  chain: WordStyle[];
  outline: number | null;
  list: { numId: string; level: number } | null;
  mono: boolean;
  /** Paragraphs of text boxes anchored in this one. */
  boxes: WordParagraph[];
}

type Numbering = (numId: string, level: number) => boolean;

function noBody(): DocumentError {
  return new DocumentError("damaged", "This Word file has no document body.");
}

function toInt(value: string | null): number | null {
  if (value === null) return null;
  const number = Number.parseInt(value, 10);
  return Number.isFinite(number) ? number : null;
}

export function readDocx(bytes: Uint8Array): ReaderResult {
  const parts = unzipParts(bytes, (name) => name === DOCUMENT || name === STYLES || name === NUMBERING);
  const documentText = parts.get(DOCUMENT);
  if (documentText === undefined) throw noBody();
  const styles = readStyles(parts.get(STYLES));
  const ordered = readNumbering(parts.get(NUMBERING));
  const body = firstDescendant(parseXml(documentText, "the document body"), "body");
  if (!body) throw noBody();
  const reader = new BlockReader(lineBuilder(), styles, ordered);
  for (const element of contentChildren(body, BODY_ITEMS)) {
    if (element.localName === "p") reader.paragraph(reader.readParagraph(element));
    else reader.table(element);
  }
  reader.flush();
  return singlePage([{ type: "blocks", blocks: reader.blocks }]);
}

function readStyles(text: string | undefined): Map<string, WordStyle> {
  const styles = new Map<string, WordStyle>();
  if (text === undefined) return styles;
  for (const style of childrenNamed(parseXml(text, "styles"), "style")) {
    const id = attr(style, "styleId");
    if (!id) continue;
    const pPr = firstChild(style, "pPr");
    const fonts = firstDescendant(firstChild(style, "rPr") ?? style, "rFonts");
    styles.set(id, {
      name: childVal(style, "name") ?? id,
      basedOn: childVal(style, "basedOn"),
      outline: toInt(childVal(pPr, "outlineLvl")),
      numId: pPr ? attr(firstDescendant(pPr, "numId"), "val") : null,
      mono: isMonospaceFont(attr(fonts, "ascii")),
    });
  }
  return styles;
}

/** Whether a list level is numbered; anything unknown counts as bullets. */
function readNumbering(text: string | undefined): Numbering {
  if (text === undefined) return () => false;
  const root = parseXml(text, "numbering");
  const formats = new Map<string, Map<number, string>>();
  for (const abstract of childrenNamed(root, "abstractNum")) {
    const levels = new Map<number, string>();
    for (const level of childrenNamed(abstract, "lvl")) {
      levels.set(toInt(attr(level, "ilvl")) ?? 0, childVal(level, "numFmt") ?? "bullet");
    }
    formats.set(attr(abstract, "abstractNumId") ?? "", levels);
  }
  const abstractOf = new Map<string, string>();
  for (const num of childrenNamed(root, "num")) {
    const abstractId = childVal(num, "abstractNumId");
    if (abstractId !== null) abstractOf.set(attr(num, "numId") ?? "", abstractId);
  }
  return (numId, level) => {
    const abstractId = abstractOf.get(numId);
    const format = abstractId === undefined ? undefined : formats.get(abstractId)?.get(level);
    return format !== undefined && format !== "bullet" && format !== "none";
  };
}

// Wrappers whose content belongs to the surrounding body, cell or row: content
// controls, custom XML, smart tags and tracked insertions.
const WRAPPERS = new Set(["sdt", "sdtContent", "customXml", "smartTag", "ins"]);
const BODY_ITEMS = new Set(["p", "tbl"]);

/** The elements with the wanted names among the children, looking through wrappers. */
function contentChildren(parent: Element, wanted: ReadonlySet<string>): Element[] {
  const found: Element[] = [];
  walkElements(parent, (element) => {
    if (wanted.has(element.localName)) {
      found.push(element);
      return false;
    }
    return WRAPPERS.has(element.localName);
  });
  return found;
}

// Deleted and moved-away text, field codes, symbol-font glyphs, the fallback
// copy of alternative content, properties and note markers are not text.
const SKIPPED = new Set([
  "sym",
  "del",
  "moveFrom",
  "instrText",
  "delText",
  "Fallback",
  "pPr",
  "rPr",
  "footnoteReference",
  "endnoteReference",
]);

const CODE_STYLE = /code|preformatted|source|verbatim/i;
const HEADING_STYLE = /^heading\s*([1-9])$/i;

class BlockReader {
  readonly blocks: Block[] = [];
  private list: { numId: string; ordered: boolean; items: Line[] } | null = null;
  private code: Line[] | null = null;

  constructor(
    private readonly build: LineBuilder,
    private readonly styles: ReadonlyMap<string, WordStyle>,
    private readonly ordered: Numbering,
  ) {}

  readParagraph(p: Element): WordParagraph {
    let text = "";
    let runs = 0;
    let monoRuns = 0;
    const boxes: WordParagraph[] = [];
    walkElements(p, (element) => {
      switch (element.localName) {
        case "t":
          text += element.textContent ?? "";
          return false;
        case "tab":
          text += "\t";
          return false;
        case "br":
        case "cr":
          text += "\n";
          return false;
        case "noBreakHyphen":
          text += "-";
          return false;
        case "txbxContent":
          for (const inner of childrenNamed(element, "p")) boxes.push(this.readParagraph(inner));
          return false;
        case "r": {
          runs++;
          const rPr = firstChild(element, "rPr");
          const fonts = (rPr && firstChild(rPr, "rFonts")) ?? firstDescendant(element, "rFonts");
          if (isMonospaceFont(attr(fonts, "ascii"))) monoRuns++;
          return true;
        }
        default:
          return !SKIPPED.has(element.localName);
      }
    });

    const pPr = firstChild(p, "pPr");
    const chain: WordStyle[] = [];
    for (let id = childVal(pPr, "pStyle"); id !== null && chain.length < 10;) {
      const style = this.styles.get(id);
      if (!style) break;
      chain.push(style);
      id = style.basedOn;
    }
    const outline =
      toInt(childVal(pPr, "outlineLvl")) ?? chain.find((style) => style.outline !== null)?.outline ?? null;

    let list: WordParagraph["list"] = null;
    const numPr = pPr && firstChild(pPr, "numPr");
    const numId = numPr ? childVal(numPr, "numId") : (chain.find((style) => style.numId !== null)?.numId ?? null);
    if (numId !== null && numId !== "0") {
      list = { numId, level: (numPr && toInt(childVal(numPr, "ilvl"))) ?? 0 };
    }

    const mono = chain.some((style) => style.mono || CODE_STYLE.test(style.name)) || (runs > 0 && monoRuns === runs);
    return { text, chain, outline, list, mono, boxes };
  }

  paragraph(paragraph: WordParagraph): void {
    const display = paragraph.text.replace(/\t/g, " ");
    if (paragraph.mono && paragraph.text !== "") {
      if (this.list) this.flush();
      this.code ??= [];
      for (const line of paragraph.text.split("\n")) this.code.push(this.build.code(line));
    } else {
      if (this.code) this.flush();
      const level = headingLevel(paragraph);
      if (trimSpaces(display) === "") {
        this.flush();
      } else if (level !== null) {
        this.flush();
        this.blocks.push(this.build.block("heading", [display], { level }));
      } else if (paragraph.list) {
        const { numId, level: depth } = paragraph.list;
        if (!this.list || this.list.numId !== numId) {
          this.flush();
          this.list = { numId, ordered: this.ordered(numId, depth), items: [] };
        }
        this.list.items.push(this.build.line(display, depth));
      } else {
        this.flush();
        const caption = /caption/i.test(paragraph.chain[0]?.name ?? "");
        const texts = display.split("\n").filter((text) => trimSpaces(text) !== "");
        this.blocks.push(this.build.block(caption ? "caption" : "paragraph", texts));
      }
    }
    for (const box of paragraph.boxes) this.paragraph(box);
  }

  table(tbl: Element): void {
    this.flush();
    const rows: string[][] = [];
    for (const tr of contentChildren(tbl, ROWS)) {
      const row: string[] = [];
      for (const tc of contentChildren(tr, CELLS)) {
        const tcPr = firstChild(tc, "tcPr");
        const merge = tcPr && firstChild(tcPr, "vMerge");
        row.push(merge && attr(merge, "val") !== "restart" ? "" : this.cellText(tc));
        const span = toInt(childVal(tcPr, "gridSpan")) ?? 1;
        for (let i = 1; i < span; i++) row.push("");
      }
      if (row.some((cell) => cell !== "")) rows.push(row);
    }
    if (rows.length > 0) this.blocks.push(this.build.table(rows));
  }

  private cellText(tc: Element): string {
    const texts = contentChildren(tc, BODY_ITEMS).map((element) =>
      element.localName === "p"
        ? this.readParagraph(element).text
        : contentChildren(element, ROWS)
            .map((tr) =>
              contentChildren(tr, CELLS)
                .map((cell) => this.cellText(cell))
                .join(" "),
            )
            .join(" "),
    );
    return collapseSpaces(texts.join(" "));
  }

  /** Writes the open list or code block. */
  flush(): void {
    if (this.list) this.blocks.push(this.build.blockOf("list", this.list.items, { ordered: this.list.ordered }));
    if (this.code) this.blocks.push(this.build.blockOf("code", this.code));
    this.list = null;
    this.code = null;
  }
}

const ROWS = new Set(["tr"]);
const CELLS = new Set(["tc"]);

function headingLevel(paragraph: WordParagraph): HeadingLevel | null {
  const name = paragraph.chain[0]?.name;
  if (name !== undefined) {
    const lower = name.toLowerCase();
    if (lower === "title") return 1;
    if (lower === "subtitle") return 2;
    const match = HEADING_STYLE.exec(name);
    if (match) return Math.min(3, Number(match[1])) as HeadingLevel;
  }
  const outline = paragraph.outline;
  if (outline !== null && outline >= 0 && outline < 9) return Math.min(3, outline + 1) as HeadingLevel;
  return null;
}
