// PowerPoint presentations: one page per slide in presentation order, titles
// first, then the shapes top to bottom and left to right, the speaker notes
// last as a caption.

import { collapseSpaces, trimSpaces } from "../structure/text";
import type { Block, Line } from "../structure/tree";
import { lineBuilder, type LineBuilder } from "./builder";
import type { ReadPage, ReaderResult } from "./document";
import { DocumentError, noText } from "./errors";
import { readRelationships } from "./ooxml";
import { unzipParts } from "./zip";
import { attr, childrenNamed, descendantsNamed, firstChild, firstDescendant, parseXml, walkElements } from "./xml";

const PRESENTATION = "ppt/presentation.xml";
const PRESENTATION_RELS = "ppt/_rels/presentation.xml.rels";
const SLIDE_PARTS = /^ppt\/(?:slides|notesSlides)\/(?:_rels\/)?[^/]+\.xml(?:\.rels)?$/;
const RELATIONSHIPS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
/** Shapes whose tops are closer than this (in EMU, about 0.55 cm) count as one row. */
const SAME_ROW = 200_000;

type Bullet = "none" | "number" | "bullet" | "inherit";

interface ShapeParagraph {
  text: string;
  level: number;
  bullet: Bullet;
}

interface Shape {
  kind: "title" | "subtitle" | "body" | "text" | "table";
  x: number;
  y: number;
  order: number;
  paragraphs: ShapeParagraph[];
  rows: string[][];
}

export function readPptx(bytes: Uint8Array): ReaderResult {
  const parts = unzipParts(
    bytes,
    (name) => name === PRESENTATION || name === PRESENTATION_RELS || SLIDE_PARTS.test(name),
  );
  const presentationText = parts.get(PRESENTATION);
  if (presentationText === undefined) {
    throw new DocumentError("damaged", "This PowerPoint file has no presentation part.");
  }
  const relationships = readRelationships(parts.get(PRESENTATION_RELS), "ppt");
  const presentation = parseXml(presentationText, "the presentation");
  const slidePaths: string[] = [];
  for (const slideId of descendantsNamed(presentation, "sldId")) {
    const id = slideId.getAttributeNS(RELATIONSHIPS_NS, "id") ?? slideId.getAttribute("r:id");
    const target = id === null ? undefined : relationships.get(id)?.target;
    if (target !== undefined && parts.has(target)) slidePaths.push(target);
  }
  if (slidePaths.length === 0) throw noText("This presentation has no slides.");

  const build = lineBuilder();
  const pages: ReadPage[] = slidePaths.map((path, index) => {
    const n = index + 1;
    const tree = firstDescendant(parseXml(parts.get(path) as string, `slide ${n}`), "spTree");
    const shapes = tree ? orderShapes(collectShapes(tree)) : [];
    const blocks = shapes.flatMap((shape) => shapeBlocks(shape, n === 1, build));
    const notes = readNotes(parts, path, n);
    if (notes !== "") blocks.push(build.block("caption", [notes]));
    return { label: `Slide ${n}`, segments: [{ type: "blocks", blocks }] };
  });
  return { pages, ocrPages: 0 };
}

function collectShapes(tree: Element): Shape[] {
  const shapes: Shape[] = [];
  walkElements(tree, (element) => {
    if (element.localName === "grpSp") return true;
    if (element.localName === "sp") {
      const kind = shapeKind(element);
      if (kind !== null)
        shapes.push({ ...position(element, shapes.length), kind, paragraphs: paragraphs(element), rows: [] });
    } else if (element.localName === "graphicFrame") {
      const table = firstDescendant(element, "tbl");
      if (table)
        shapes.push({ ...position(element, shapes.length), kind: "table", paragraphs: [], rows: tableRows(table) });
    }
    return false;
  });
  return shapes;
}

function position(shape: Element, order: number): Pick<Shape, "x" | "y" | "order"> {
  const off = firstDescendant(shape, "off");
  return { x: Number.parseFloat(attr(off, "x") ?? ""), y: Number.parseFloat(attr(off, "y") ?? ""), order };
}

/** The shape's role from its placeholder; slide numbers, dates and footers are skipped (null). */
function shapeKind(sp: Element): Shape["kind"] | null {
  const ph = firstDescendant(firstChild(sp, "nvSpPr") ?? sp, "ph");
  if (!ph) return "text";
  const type = attr(ph, "type") ?? "body";
  switch (type) {
    case "title":
    case "ctrTitle":
      return "title";
    case "subTitle":
      return "subtitle";
    case "body":
    case "obj":
      return "body";
    case "sldNum":
    case "dt":
    case "ftr":
      return null;
    default:
      return "text";
  }
}

function paragraphs(sp: Element): ShapeParagraph[] {
  const body = firstChild(sp, "txBody");
  if (!body) return [];
  return childrenNamed(body, "p").map((p) => {
    let text = "";
    walkElements(p, (element) => {
      if (element.localName === "t") text += element.textContent ?? "";
      else if (element.localName === "br") text += "\n";
      return element.localName !== "pPr" && element.localName !== "rPr";
    });
    const pPr = firstChild(p, "pPr");
    let bullet: Bullet = "inherit";
    if (pPr) {
      if (firstChild(pPr, "buNone")) bullet = "none";
      else if (firstChild(pPr, "buAutoNum")) bullet = "number";
      else if (firstChild(pPr, "buChar")) bullet = "bullet";
    }
    const level = Number.parseInt(attr(pPr, "lvl") ?? "0", 10);
    return { text, level: Number.isFinite(level) && level > 0 ? level : 0, bullet };
  });
}

const merged = (value: string | null) => value === "1" || value === "true";

function tableRows(table: Element): string[][] {
  return childrenNamed(table, "tr").map((tr) =>
    childrenNamed(tr, "tc").map((tc) =>
      merged(attr(tc, "hMerge")) || merged(attr(tc, "vMerge"))
        ? ""
        : collapseSpaces(
            paragraphs(tc)
              .map((p) => p.text)
              .join(" "),
          ),
    ),
  );
}

/** Titles first; then rows top to bottom; within a row left to right; then as written. */
function orderShapes(shapes: Shape[]): Shape[] {
  return shapes.slice().sort((a, b) => {
    const titleA = a.kind === "title" ? 0 : 1;
    const titleB = b.kind === "title" ? 0 : 1;
    if (titleA !== titleB) return titleA - titleB;
    if (Number.isFinite(a.y) && Number.isFinite(b.y) && Math.abs(a.y - b.y) > SAME_ROW) return a.y - b.y;
    if (Number.isFinite(a.x) && Number.isFinite(b.x) && a.x !== b.x) return a.x - b.x;
    return a.order - b.order;
  });
}

function shapeBlocks(shape: Shape, firstSlide: boolean, build: LineBuilder): Block[] {
  if (shape.kind === "table") {
    const rows = shape.rows.filter((row) => row.some((cell) => cell !== ""));
    return rows.length > 0 ? [build.table(rows)] : [];
  }
  const blank = (p: ShapeParagraph) => trimSpaces(p.text) === "";
  if (shape.paragraphs.every(blank)) return [];
  if (shape.kind === "title") {
    const text = shape.paragraphs.map((p) => p.text).join(" ");
    return [build.block("heading", [text], { level: firstSlide ? 1 : 2 })];
  }
  const blocks: Block[] = [];
  let list: { ordered: boolean; items: Line[] } | null = null;
  const closeList = () => {
    if (list) blocks.push(build.blockOf("list", list.items, { ordered: list.ordered }));
    list = null;
  };
  for (const paragraph of shape.paragraphs) {
    // An empty paragraph between bullets is spacing, not an item or a break in the list.
    if (blank(paragraph)) continue;
    const { bullet } = paragraph;
    if (bullet === "bullet" || bullet === "number" || (bullet === "inherit" && shape.kind === "body")) {
      const ordered = bullet === "number";
      if (list && list.ordered !== ordered) closeList();
      list ??= { ordered, items: [] };
      list.items.push(build.line(paragraph.text, paragraph.level));
    } else {
      closeList();
      const texts = paragraph.text.split("\n").filter((text) => trimSpaces(text) !== "");
      blocks.push(build.block("paragraph", texts));
    }
  }
  closeList();
  return blocks;
}

/** The speaker notes of a slide as one text, or "". */
function readNotes(parts: ReadonlyMap<string, string>, slidePath: string, n: number): string {
  const folder = slidePath.slice(0, slidePath.lastIndexOf("/"));
  const file = slidePath.slice(slidePath.lastIndexOf("/") + 1);
  const relationships = readRelationships(parts.get(`${folder}/_rels/${file}.rels`), folder);
  const notesPath = [...relationships.values()].find((rel) => rel.type.endsWith("/notesSlide"))?.target;
  const notesText = notesPath === undefined ? undefined : parts.get(notesPath);
  if (notesText === undefined) return "";
  const notes = parseXml(notesText, `notes for slide ${n}`);
  const body = descendantsNamed(notes, "sp").find((sp) => attr(firstDescendant(sp, "ph"), "type") === "body");
  if (!body) return "";
  return paragraphs(body)
    .map((p) => trimSpaces(p.text))
    .filter((text) => text !== "")
    .join(" ");
}
