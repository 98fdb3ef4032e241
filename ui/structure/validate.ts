// Strict checks of a model answer. The model only names line ids; every block
// is built from the recognised lines themselves, and a final guard makes sure
// no word reaches the tree that recognition did not produce.

import { StructureError } from "./errors";
import type { InputLine } from "./input";
import { collapseSpaces, joinLines, splitWords, treeCounts, trimEnd } from "./text";
import { BLOCK_TYPES, type Block, type BlockType, type HeadingLevel, type Line, type Part } from "./tree";

export interface AnswerBlock {
  type: BlockType;
  lineIds: number[];
  level?: HeadingLevel;
  ordered?: boolean;
  rows?: number[][];
}

export interface AnswerDrop {
  lineId: number;
  reason: string;
}

export interface ModelAnswer {
  blocks: AnswerBlock[];
  dropped: AnswerDrop[];
}

/** Provenance written into a structured part's meta. */
export interface StructureMeta {
  os: string;
  modelId: string;
  modelVersion: string;
  /** When structuring of the part began. */
  capturedAt: Date | string;
}

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function has(object: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// 3 and 3.0 are the same JSON integer once parsed.
function isInteger(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value);
}

function isIntegerArray(value: unknown): value is number[] {
  return Array.isArray(value) && value.every(isInteger);
}

function shapeError(detail: string): StructureError {
  return new StructureError("invalid_shape", `Model output has the wrong shape: ${detail}`);
}

function parseBlock(value: unknown, i: number): AnswerBlock {
  if (!isObject(value)) throw shapeError(`blocks[${i}] is not an object`);
  const type = value.type;
  if (typeof type !== "string" || !(BLOCK_TYPES as readonly string[]).includes(type)) {
    throw shapeError(`blocks[${i}].type is not allowed`);
  }
  const lineIds = value.lineIds;
  if (!isIntegerArray(lineIds) || lineIds.length === 0) {
    throw shapeError(`blocks[${i}].lineIds must be a non-empty integer array`);
  }
  const block: AnswerBlock = { type: type as BlockType, lineIds };
  if (has(value, "level")) {
    const level = value.level;
    if (level !== 1 && level !== 2 && level !== 3) throw shapeError(`blocks[${i}].level must be 1, 2 or 3`);
    block.level = level;
  }
  if (has(value, "ordered")) {
    if (typeof value.ordered !== "boolean") throw shapeError(`blocks[${i}].ordered must be boolean`);
    block.ordered = value.ordered;
  }
  if (has(value, "rows")) {
    const rows = value.rows;
    if (!Array.isArray(rows) || !rows.every(isIntegerArray)) {
      throw shapeError(`blocks[${i}].rows must be an array of integer arrays`);
    }
    block.rows = rows;
  }
  return block;
}

function parseDrop(value: unknown, i: number): AnswerDrop {
  if (!isObject(value)) throw shapeError(`dropped[${i}] is not an object`);
  if (!isInteger(value.lineId)) throw shapeError(`dropped[${i}].lineId must be an integer`);
  if (typeof value.reason !== "string") throw shapeError(`dropped[${i}].reason must be a string`);
  return { lineId: value.lineId, reason: value.reason };
}

/** Parses and shape-checks the answer; keys other than the known ones are not carried on. */
export function parseModelAnswer(text: string): ModelAnswer {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    const detail = error instanceof Error ? error.message : String(error);
    throw new StructureError("invalid_json", `Model output was not valid JSON: ${detail}`);
  }
  if (!isObject(value)) throw shapeError("top level is not an object");
  if (!Array.isArray(value.blocks)) throw shapeError("blocks is not an array");
  if (!Array.isArray(value.dropped)) throw shapeError("dropped is not an array");
  const blocks = value.blocks.map(parseBlock);
  const dropped = value.dropped.map(parseDrop);
  return { blocks, dropped };
}

/** Every input line must be used by exactly one block or dropped, and tables must match their rows. */
export function checkAccounting(lines: readonly InputLine[], answer: ModelAnswer): void {
  const known = new Set(lines.map((line) => line.id));
  const usedBy = new Map<number, string>();
  const record = (id: number, where: string) => {
    if (!known.has(id)) {
      throw new StructureError("unknown_line", `${where} references line ${id}, which does not exist`);
    }
    const first = usedBy.get(id);
    if (first !== undefined) {
      throw new StructureError("line_reused", `Line ${id} is used by both ${first} and ${where}`);
    }
    usedBy.set(id, where);
  };

  answer.blocks.forEach((block, i) => {
    for (const id of block.lineIds) record(id, `block ${i}`);
    if (block.type !== "table") return;
    if (block.rows === undefined || block.rows.length === 0) {
      throw new StructureError("table_mismatch", `Table block ${i} has no rows`);
    }
    const flat = block.rows.flat();
    if (flat.length !== block.lineIds.length || flat.some((id, k) => id !== block.lineIds[k])) {
      throw new StructureError("table_mismatch", `Table block ${i} rows do not match its lineIds in order`);
    }
  });
  for (const drop of answer.dropped) record(drop.lineId, "dropped");

  for (const line of lines) {
    if (!usedBy.has(line.id)) {
      throw new StructureError("line_unaccounted", `Line ${line.id} was neither used nor dropped`);
    }
  }
}

/** Builds the blocks from the recognised lines; the model's ids only pick them. */
export function buildBlocks(lines: readonly InputLine[], answer: ModelAnswer): Block[] {
  const byId = new Map(lines.map((line) => [line.id, line]));
  const toLine = (id: number): Line => {
    const input = byId.get(id);
    if (input === undefined) throw new StructureError("unknown_line", `line ${id} does not exist`);
    const { x, y, w, h } = input.box;
    return { id, text: collapseSpaces(input.text), raw: trimEnd(input.text), box: { x, y, w, h } };
  };
  return answer.blocks.map((answerBlock) => {
    const block: Block = { type: answerBlock.type, lines: answerBlock.lineIds.map(toLine) };
    if (answerBlock.level !== undefined) block.level = answerBlock.level;
    if (answerBlock.ordered !== undefined) block.ordered = answerBlock.ordered;
    if (answerBlock.rows !== undefined) block.rows = answerBlock.rows.map((row) => row.map(toLine));
    return block;
  });
}

/**
 * True when `word` is the last word of one text, minus its final "-", directly
 * followed by the first word of the next text.
 */
export function isHyphenJoin(word: string, texts: readonly string[]): boolean {
  for (let k = 0; k + 1 < texts.length; k++) {
    const before = splitWords(texts[k]);
    const after = splitWords(texts[k + 1]);
    const tail = before[before.length - 1];
    if (tail === undefined || after.length === 0 || !tail.endsWith("-")) continue;
    if (tail.slice(0, -1) + after[0] === word) return true;
  }
  return false;
}

function wordError(word: string): StructureError {
  return new StructureError("word_not_in_ocr", `Word "${word}" is not in the OCR output`);
}

const JOINED_TYPES: ReadonlySet<string> = new Set(["paragraph", "heading", "caption"]);

/** Guards that the blocks hold only recognised words, apart from hyphen joins. */
export function checkTexts(lines: readonly InputLine[], blocks: readonly Block[]): void {
  const byId = new Map(lines.map((line) => [line.id, line]));
  const known = new Set<string>();
  for (const line of lines) for (const word of splitWords(line.text)) known.add(word);

  blocks.forEach((block, i) => {
    const checked = block.rows !== undefined ? block.rows.flat() : block.lines;
    for (const line of checked) {
      const input = byId.get(line.id);
      if (input === undefined || collapseSpaces(input.text) !== line.text) {
        throw new StructureError("text_mismatch", `Block ${i} line ${line.id} text does not equal its OCR line`);
      }
      for (const word of splitWords(line.text)) if (!known.has(word)) throw wordError(word);
    }
    if (!JOINED_TYPES.has(block.type)) return;
    // Empty lines are skipped by the join, so they must not break a hyphen pair either.
    const texts = block.lines.map((line) => line.text).filter((text) => text !== "");
    const novel = splitWords(joinLines(texts)).find(
      (word) => !known.has(word) && !texts.some((text) => text.includes(word)),
    );
    if (novel !== undefined && !isHyphenJoin(novel, texts)) throw wordError(novel);
  });
}

export function validateAnswer(lines: readonly InputLine[], text: string): Block[] {
  const answer = parseModelAnswer(text);
  checkAccounting(lines, answer);
  const blocks = buildBlocks(lines, answer);
  checkTexts(lines, blocks);
  return blocks;
}

function isoTime(time: Date | string): string {
  return typeof time === "string" ? time : time.toISOString();
}

export function buildPart(lines: readonly InputLine[], text: string, meta: StructureMeta): Part {
  const blocks = validateAnswer(lines, text);
  return {
    blocks,
    meta: {
      ...treeCounts(blocks),
      capturedAt: isoTime(meta.capturedAt),
      os: meta.os,
      modelId: meta.modelId,
      modelVersion: meta.modelVersion,
    },
  };
}
