// A block tree cut into passages (the units cleaners read and rewrite), their batching for model requests, and the
// write-back of changed texts into a copy of the tree.

import { WHITESPACE_CLASS, blockText, collapseSpaces, countWords, listItems, treeCounts } from "../structure/text";
import { enclosingBox, type Block, type Line, type Part } from "../structure/tree";

export type PassageKind = "item" | "cell" | "code" | "heading" | "caption" | "paragraph";

/** Where a passage came from: `line` for list items and code lines, `row`/`col` for table cells. */
export interface PassageAt {
  part: number;
  block: number;
  line?: number;
  row?: number;
  col?: number;
}

export interface Passage {
  /** 0-based in extraction order, unique within one cleaning run. */
  id: number;
  kind: PassageKind;
  /** The text at extraction. */
  text: string;
  at: PassageAt;
}

/** Passage id -> current text. */
export type WorkingTexts = Map<number, string>;

/** A passage with the text the current phase sees. */
export interface CurrentPassage {
  id: number;
  kind: PassageKind;
  text: string;
}

export const BATCH_WORDS = 260;
export const BATCH_PASSAGES = 12;

export function collectPassages(parts: readonly Part[]): Passage[] {
  const passages: Passage[] = [];
  const add = (kind: PassageKind, text: string, at: PassageAt) => {
    passages.push({ id: passages.length, kind, text, at });
  };
  parts.forEach((part, p) => {
    part.blocks.forEach((block, b) => {
      if (block.type === "list") {
        listItems(block).forEach((text, line) => add("item", text, { part: p, block: b, line }));
      } else if (block.type === "table") {
        (block.rows ?? []).forEach((row, r) =>
          row.forEach((cell, c) => add("cell", cell.text, { part: p, block: b, row: r, col: c })),
        );
      } else if (block.type === "code") {
        block.lines.forEach((line, l) => add("code", line.raw, { part: p, block: b, line: l }));
      } else if (block.type === "heading" || block.type === "caption") {
        add(block.type, blockText(block), { part: p, block: b });
      } else {
        add("paragraph", blockText(block), { part: p, block: b });
      }
    });
  });
  return passages;
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** Only texts with a letter or digit (any script) are worth a model request. */
export function isUsable(text: string): boolean {
  return LETTER_OR_DIGIT.test(text);
}

/** The passages with their current texts, keeping only the usable ones. */
export function usablePassages(passages: readonly Passage[], texts: WorkingTexts): CurrentPassage[] {
  const out: CurrentPassage[] = [];
  for (const passage of passages) {
    const text = texts.get(passage.id) ?? passage.text;
    if (isUsable(text)) out.push({ id: passage.id, kind: passage.kind, text });
  }
  return out;
}

/** Consecutive groups of at most 260 words and 12 passages; a longer passage travels alone. */
export function batchPassages<T extends { text: string }>(passages: readonly T[]): T[][] {
  const batches: T[][] = [];
  let batch: T[] = [];
  let words = 0;
  for (const passage of passages) {
    const count = countWords(passage.text);
    if (batch.length > 0 && (words + count > BATCH_WORDS || batch.length >= BATCH_PASSAGES)) {
      batches.push(batch);
      batch = [];
      words = 0;
    }
    batch.push(passage);
    words += count;
  }
  if (batch.length > 0) batches.push(batch);
  return batches;
}

const WHITESPACE_RUN = new RegExp(`${WHITESPACE_CLASS}+`, "g");

/** "[id] text", one passage per line, as every cleaner prompt shows them. */
export function numberPassages(passages: readonly { id: number; text: string }[]): string {
  return passages.map((passage) => `[${passage.id}] ${passage.text.replace(WHITESPACE_RUN, " ")}`).join("\n");
}

function changedLine(line: Line, text: string): Line {
  return { id: line.id, text: collapseSpaces(text), raw: text, box: line.box };
}

// Keys in the order the structuring writes them.
function withLines(block: Block, lines: Line[], rows?: Line[][]): Block {
  const out: Block = { type: block.type, lines };
  if (block.level !== undefined) out.level = block.level;
  if (block.ordered !== undefined) out.ordered = block.ordered;
  if (rows !== undefined) out.rows = rows;
  else if (block.rows !== undefined) out.rows = block.rows;
  return out;
}

function rewriteBlock(block: Block, changes: readonly { passage: Passage; text: string }[]): Block {
  if (block.type === "list" || block.type === "code") {
    const lines = block.lines.slice();
    for (const { passage, text } of changes) {
      const index = passage.at.line ?? 0;
      lines[index] = changedLine(lines[index], text);
    }
    return withLines(block, lines);
  }
  if (block.type === "table") {
    const rows = (block.rows ?? []).map((row) => row.slice());
    for (const { passage, text } of changes) {
      const row = passage.at.row ?? 0;
      const col = passage.at.col ?? 0;
      rows[row][col] = changedLine(rows[row][col], text);
    }
    return withLines(block, rows.flat(), rows);
  }
  // A rewritten text block no longer matches its old line breaks: it becomes one line over the old lines' area.
  const text = changes[changes.length - 1].text;
  const line: Line = {
    id: block.lines[0]?.id ?? 0,
    text: collapseSpaces(text),
    raw: text,
    box: enclosingBox(block.lines),
  };
  return withLines(block, [line]);
}

/** A copy of the parts with every passage whose final text differs from its extracted text written back. */
export function applyPassages(parts: readonly Part[], passages: readonly Passage[], texts: WorkingTexts): Part[] {
  const byBlock = new Map<string, { passage: Passage; text: string }[]>();
  for (const passage of passages) {
    const text = texts.get(passage.id);
    if (text === undefined || text === passage.text) continue;
    const key = `${passage.at.part}:${passage.at.block}`;
    const list = byBlock.get(key) ?? [];
    list.push({ passage, text });
    byBlock.set(key, list);
  }
  if (byBlock.size === 0) return parts.slice();
  return parts.map((part, p) => {
    let changed = false;
    const blocks = part.blocks.map((block, b) => {
      const changes = byBlock.get(`${p}:${b}`);
      if (changes === undefined) return block;
      changed = true;
      return rewriteBlock(block, changes);
    });
    if (!changed) return part;
    return { blocks, meta: { ...part.meta, ...treeCounts(blocks) } };
  });
}
