// The timeline: captures, collect sessions and imported documents, one row each. Every function is one SQL statement
// with "?" parameters; the only SQL put together at run time is a list of placeholders or of fixed conditions.

import { renderParts, type Format } from "../render/render";
import { LAYOUT_MODEL_ID } from "../structure/layout";
import type { Part } from "../structure/tree";
import type { DatabaseHandle, Row, SqlValue } from "./database";
import type { CleanerId } from "./settings";

export type CaptureKind = "capture" | "session" | "document";

/** What the cleaners changed, in a few figures. */
export interface CleaningReport {
  cleaners: CleanerId[];
  /** Distinct placeholders put into the text, per kind of detail. */
  replaced: Record<string, number>;
  terms: number;
  rewritten: number;
  /** Share of words changed by rewording (0 to 1), or null when no rewording ran. */
  changed: number | null;
}

/** The cleaned copy kept beside a capture's original parts. */
export interface CleanedVersion {
  cleaners: CleanerId[];
  parts: Part[];
  report: CleaningReport;
  at: string;
}

export interface Capture {
  id: number;
  createdAt: string;
  kind: CaptureKind;
  format: Format;
  wordCount: number;
  lineCount: number;
  blockCount: number;
  os: string;
  modelId: string;
  modelVersion: string;
  plainText: string;
  parts: Part[];
  pinned: boolean;
  sourceName: string | null;
  cleaned: CleanedVersion | null;
}

export type PartsVersion = "cleaned" | "original";

export interface PartSums {
  words: number;
  lines: number;
  blocks: number;
  plain: string;
}

export interface NewCapture {
  parts: Part[];
  format: Format;
  kind?: CaptureKind;
  sourceName?: string | null;
}

export interface ListOptions {
  limit?: number;
  search?: string;
  pinned?: boolean;
}

const COLUMN_NAMES = { tree_json: "block tree", clean_json: "cleaned version" } as const;

function damaged(row: Row, column: keyof typeof COLUMN_NAMES, fault: string): Error {
  return new Error(`Capture ${String(row.id)} could not be read: its stored ${COLUMN_NAMES[column]} ${fault}.`);
}

function isPartList(value: unknown): value is Part[] {
  return (
    Array.isArray(value) &&
    value.every(
      (part) =>
        part !== null && typeof part === "object" && Array.isArray(part.blocks) && typeof part.meta === "object",
    )
  );
}

function parseColumn(row: Row, column: keyof typeof COLUMN_NAMES): unknown {
  try {
    return JSON.parse(String(row[column]));
  } catch {
    throw damaged(row, column, "is not valid JSON");
  }
}

/** Maps a captures row to its record; a row whose stored JSON is broken fails here rather than showing garbage. */
export function rowToCapture(row: Row): Capture {
  const parts = parseColumn(row, "tree_json");
  if (!isPartList(parts)) throw damaged(row, "tree_json", "is not a list of parts");
  let cleaned: CleanedVersion | null = null;
  if (row.clean_json !== null && row.clean_json !== undefined && row.clean_json !== "") {
    const value = parseColumn(row, "clean_json");
    if (value === null || typeof value !== "object" || !isPartList((value as { parts?: unknown }).parts)) {
      throw damaged(row, "clean_json", "has no list of parts");
    }
    cleaned = value as CleanedVersion;
  }
  return {
    id: Number(row.id),
    createdAt: String(row.created_at),
    kind: row.kind as CaptureKind,
    format: row.format as Format,
    wordCount: Number(row.word_count),
    lineCount: Number(row.line_count),
    blockCount: Number(row.block_count),
    os: String(row.os),
    modelId: String(row.model_id),
    modelVersion: String(row.model_version),
    plainText: String(row.plain_text),
    parts,
    pinned: Number(row.pinned) !== 0,
    sourceName: row.source_name === null || row.source_name === undefined ? null : String(row.source_name),
    cleaned,
  };
}

export function partsOf(capture: Capture, version: PartsVersion = "cleaned"): Part[] {
  return version === "cleaned" && capture.cleaned ? capture.cleaned.parts : capture.parts;
}

export function capturePlainText(capture: Capture): string {
  return capture.cleaned ? renderParts(capture.cleaned.parts, "plain").text : capture.plainText;
}

function firstHeading(parts: readonly Part[]): string {
  for (const part of parts) {
    const heading = part.blocks.find((block) => block.type === "heading");
    const text = heading
      ? heading.lines
          .map((line) => line.text)
          .join(" ")
          .trim()
      : "";
    if (text) return text;
  }
  return "";
}

export function captureTitle(capture: Capture): string {
  const heading = firstHeading(partsOf(capture));
  if (heading) return heading;
  if (capture.sourceName) return capture.sourceName;
  const line = capturePlainText(capture)
    .split("\n")
    .map((text) => text.trim())
    .find((text) => text !== "");
  return line ?? "Empty capture";
}

/** The screen areas of a collect session: one part each. Lists show the count without reading the areas. */
export function areaCount(capture: Capture): number {
  return capture.parts.length;
}

export function sumParts(parts: readonly Part[]): PartSums {
  let words = 0;
  let lines = 0;
  let blocks = 0;
  for (const { meta } of parts) {
    words += meta.wordCount;
    lines += meta.lineCount;
    blocks += meta.blockCount;
  }
  return { words, lines, blocks, plain: renderParts(parts, "plain").text };
}

export async function getCapture(db: DatabaseHandle, id: number): Promise<Capture | null> {
  const rows = await db.select("SELECT * FROM captures WHERE id = ?", [id]);
  return rows.length > 0 ? rowToCapture(rows[0]) : null;
}

export async function getCaptures(db: DatabaseHandle, ids: readonly number[]): Promise<Capture[]> {
  if (ids.length === 0) return [];
  const placeholders = ids.map(() => "?").join(",");
  const rows = await db.select(`SELECT * FROM captures WHERE id IN (${placeholders})`, ids);
  const byId = new Map(rows.map((row) => [Number(row.id), row]));
  const found: Capture[] = [];
  for (const id of ids) {
    const row = byId.get(id);
    if (row) found.push(rowToCapture(row));
  }
  return found;
}

/** A LIKE pattern that finds `word` as a plain substring: "\", "%" and "_" match themselves. */
export function likePattern(word: string): string {
  return "%" + word.replace(/[\\%_]/g, (char) => "\\" + char) + "%";
}

export async function listCaptures(db: DatabaseHandle, options: ListOptions = {}): Promise<Capture[]> {
  const { limit = 500, search = "", pinned = false } = options;
  const words = search
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  const conditions: string[] = words.map(() => "plain_text LIKE ? ESCAPE '\\'");
  const params: SqlValue[] = words.map(likePattern);
  if (pinned) conditions.push("pinned = 1");
  let sql = "SELECT * FROM captures";
  if (conditions.length > 0) sql += " WHERE " + conditions.join(" AND ");
  sql += " ORDER BY created_at DESC, id DESC LIMIT ?";
  params.push(limit);
  const rows = await db.select(sql, params);
  return rows.map(rowToCapture);
}

function requireParts(parts: readonly Part[]): void {
  if (parts.length === 0) throw new Error("Nothing to save");
}

export async function insertCapture(db: DatabaseHandle, entry: NewCapture): Promise<number> {
  requireParts(entry.parts);
  const { meta } = entry.parts[0];
  const sums = sumParts(entry.parts);
  const result = await db.execute(
    "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
      "model_version, plain_text, tree_json, source_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    [
      meta.capturedAt,
      entry.kind ?? "capture",
      entry.format,
      sums.words,
      sums.lines,
      sums.blocks,
      meta.os,
      meta.modelId,
      meta.modelVersion,
      sums.plain,
      JSON.stringify(entry.parts),
      entry.sourceName ?? null,
    ],
  );
  if (result.lastInsertId === null) throw new Error("The capture could not be saved");
  return result.lastInsertId;
}

export async function replaceSessionParts(
  db: DatabaseHandle,
  id: number,
  parts: readonly Part[],
  format: Format,
): Promise<void> {
  requireParts(parts);
  const sums = sumParts(parts);
  await db.execute(
    "UPDATE captures SET format = ?, word_count = ?, line_count = ?, block_count = ?, plain_text = ?, " +
      "tree_json = ?, clean_json = NULL WHERE id = ?",
    [format, sums.words, sums.lines, sums.blocks, sums.plain, JSON.stringify(parts), id],
  );
}

/**
 * Puts the model's structure of a single capture in place of its instant one, in the same row: the id, time, kind,
 * format, pin and file name stay, the counts, model, plain text and tree follow the new part. Only a row that still
 * holds an instant structure and no cleaned version changes: a cleaned version made since was made from the instant
 * structure, and what the user has is never replaced behind their back. Answers whether the row changed.
 */
export async function refineCapture(db: DatabaseHandle, id: number, part: Part): Promise<boolean> {
  const sums = sumParts([part]);
  const result = await db.execute(
    "UPDATE captures SET word_count = ?, line_count = ?, block_count = ?, model_id = ?, model_version = ?, " +
      "plain_text = ?, tree_json = ? WHERE id = ? AND model_id = ? AND (clean_json IS NULL OR clean_json = '')",
    [
      sums.words,
      sums.lines,
      sums.blocks,
      part.meta.modelId,
      part.meta.modelVersion,
      sums.plain,
      JSON.stringify([part]),
      id,
      LAYOUT_MODEL_ID,
    ],
  );
  return result.rowsAffected > 0;
}

export async function setCleaned(db: DatabaseHandle, id: number, cleaned: CleanedVersion | null): Promise<void> {
  await db.execute("UPDATE captures SET clean_json = ? WHERE id = ?", [
    cleaned === null ? null : JSON.stringify(cleaned),
    id,
  ]);
}

export async function setPinned(db: DatabaseHandle, id: number, pinned: boolean): Promise<void> {
  await db.execute("UPDATE captures SET pinned = ? WHERE id = ?", [pinned ? 1 : 0, id]);
}

export async function deleteCapture(db: DatabaseHandle, id: number): Promise<void> {
  await db.execute("DELETE FROM captures WHERE id = ?", [id]);
}

/** Undoes a delete: the record goes back with its own id and every column. */
export async function restoreCapture(db: DatabaseHandle, capture: Capture): Promise<void> {
  await db.execute(
    "INSERT INTO captures (id, created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
      "model_version, plain_text, tree_json, pinned, source_name, clean_json) " +
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    [
      capture.id,
      capture.createdAt,
      capture.kind,
      capture.format,
      capture.wordCount,
      capture.lineCount,
      capture.blockCount,
      capture.os,
      capture.modelId,
      capture.modelVersion,
      capture.plainText,
      JSON.stringify(capture.parts),
      capture.pinned ? 1 : 0,
      capture.sourceName,
      capture.cleaned === null ? null : JSON.stringify(capture.cleaned),
    ],
  );
}

/** Deletes every entry that is not pinned; yields how many went. */
export async function deleteAllCaptures(db: DatabaseHandle): Promise<number> {
  const result = await db.execute("DELETE FROM captures WHERE pinned = 0");
  return result.rowsAffected;
}
