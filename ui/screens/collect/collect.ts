// The collect window's decisions, apart from the DOM: moving areas, what a row and the chip say, the copy toast, the
// record a copy is made from, and what a key does.

import { renderParts, type Format } from "../../render/render";
import { captureTitle, sumParts, type Capture, type CleanedVersion } from "../../store/captures";
import type { OcrLine } from "../../structure/input";
import type { Part } from "../../structure/tree";
import { counted } from "../shared/counts";
import { FORMAT_INFO } from "../shared/formats";
import type { ResultStatus } from "../shared/resultStatus";

const SNIPPET_CHARS = 160;

export function areasText(count: number): string {
  return counted(count, "area", "areas");
}

/** The list with the item at `from` taken out and put back at `to`; the same list for a move that goes nowhere. */
export function moveItem<T>(list: readonly T[], from: number, to: number): readonly T[] {
  if (from === to || from < 0 || from >= list.length || to < 0 || to >= list.length) return list;
  const moved = [...list];
  const [item] = moved.splice(from, 1);
  moved.splice(to, 0, item);
  return moved;
}

export function removeItem<T>(list: readonly T[], index: number): readonly T[] {
  if (index < 0 || index >= list.length) return list;
  return [...list.slice(0, index), ...list.slice(index + 1)];
}

/** Whether an event payload can be kept as an area: a part with blocks of lines and its counts. */
export function isArea(value: unknown): value is Part {
  if (!value || typeof value !== "object") return false;
  const { blocks, meta } = value as { blocks?: unknown; meta?: unknown };
  if (!Array.isArray(blocks) || !meta || typeof meta !== "object") return false;
  const counts = meta as Record<string, unknown>;
  return (
    ["wordCount", "lineCount", "blockCount"].every((key) => Number.isFinite(counts[key])) &&
    typeof counts.capturedAt === "string" &&
    blocks.every(
      (block) =>
        block !== null &&
        typeof block === "object" &&
        typeof (block as { type?: unknown }).type === "string" &&
        Array.isArray((block as { lines?: unknown }).lines),
    )
  );
}

/** One collected area; the key keeps its row (and the focus in it) across moves. */
export interface Area {
  key: number;
  part: Part;
  /** Laid out at once and waiting for the model's structure, which takes its place when it comes. */
  refining: boolean;
}

/**
 * What the overlay hands over: a final part, or `{ part, lines }`, a part laid out at once with the lines as they were
 * recognised, for the model to structure in its place.
 */
export interface CollectedArea {
  part: Part;
  lines: OcrLine[] | null;
}

function isOcrLine(value: unknown): value is OcrLine {
  if (!value || typeof value !== "object") return false;
  const { text, box } = value as { text?: unknown; box?: unknown };
  if (typeof text !== "string" || !box || typeof box !== "object") return false;
  const sides = box as Record<string, unknown>;
  return ["x", "y", "w", "h"].every((side) => Number.isFinite(sides[side]));
}

export function parseCollected(payload: unknown): CollectedArea | null {
  if (isArea(payload)) return { part: payload, lines: null };
  if (!payload || typeof payload !== "object") return null;
  const { part, lines } = payload as { part?: unknown; lines?: unknown };
  if (!isArea(part) || !Array.isArray(lines) || lines.length === 0 || !lines.every(isOcrLine)) return null;
  return { part, lines };
}

/**
 * The areas once the refinement of area `key` has ended: its part replaced by `refined`, or kept as laid out when the
 * model gave nothing (null). The same list when that area is gone or no longer waits: a removed area stays removed,
 * and a moved one is found where it now is.
 */
export function settleRefinement(areas: readonly Area[], key: number, refined: Part | null): readonly Area[] {
  const at = areas.findIndex((area) => area.key === key);
  if (at < 0 || !areas[at].refining) return areas;
  const next = [...areas];
  next[at] = { key, part: refined ?? areas[at].part, refining: false };
  return next;
}

/** The header chip while the model still refines some areas; null when none waits. */
export function refiningChip(areas: readonly Area[]): string | null {
  return areas.some((area) => area.refining) ? `${areasText(areas.length)} · refining` : null;
}

/** A record of the repository's shape holding the given parts, as if stored under `id` at `now`. */
export function sessionRecord(
  id: number,
  parts: readonly Part[],
  format: Format,
  now: Date,
  cleaned: CleanedVersion | null = null,
): Capture {
  const sums = sumParts(parts);
  const meta = parts[0]?.meta;
  return {
    id,
    createdAt: now.toISOString(),
    kind: "session",
    format,
    wordCount: sums.words,
    lineCount: sums.lines,
    blockCount: sums.blocks,
    os: meta?.os ?? "",
    modelId: meta?.modelId ?? "",
    modelVersion: meta?.modelVersion ?? "",
    plainText: sums.plain,
    parts: [...parts],
    pinned: false,
    sourceName: null,
    cleaned,
  };
}

export interface AreaSnippet {
  /** Shown in bold. */
  title: string;
  /** Up to 160 characters of the plain text after the title. */
  rest: string;
}

export function areaSnippet(area: Part): AreaSnippet {
  const plain = renderParts([area], "plain").text;
  const title = captureTitle(sessionRecord(0, [area], "plain", new Date(0)));
  const at = plain.indexOf(title);
  const after = at >= 0 ? plain.slice(at + title.length) : plain;
  return { title, rest: after.trim().slice(0, SNIPPET_CHARS).trim() };
}

/**
 * The header chip: "Collecting" (null) for an empty list, else the number of areas and whether they are stored. A
 * failed save is not "saved": the areas on screen are not what the timeline holds.
 */
export function chipStatus(count: number, saveFailed: boolean): ResultStatus | null {
  if (count === 0) return null;
  return saveFailed
    ? { tone: "err", text: `${areasText(count)} · not saved` }
    : { tone: "ok", text: `${areasText(count)} · saved` };
}

export function copiedToast(count: number, format: Format, cleaned: boolean): string {
  return `${cleaned ? "Cleaned and copied" : "Copied"} ${areasText(count)} as ${FORMAT_INFO[format].name}`;
}

export function discardBody(count: number): string {
  return `The ${areasText(count)} will be removed from Captures too.`;
}

export function saveFailedToast(error: string): string {
  return `Couldn't save the session: ${error}`;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export type CollectKeyAction = "close" | "copy";

/** Window-wide keys: Escape closes, Control+C (Command+C) copies all unless text is selected on the page. */
export function collectKeyAction(press: KeyPress, hasTextSelection: boolean): CollectKeyAction | null {
  if (press.key === "Escape") return "close";
  const command = press.ctrlKey || press.metaKey;
  if (command && !press.altKey && press.key.toLowerCase() === "c" && !hasTextSelection) return "copy";
  return null;
}

/** Alt with Up or Down inside a row moves that area by one place. */
export function rowMoveStep(press: KeyPress): -1 | 1 | null {
  if (!press.altKey || press.ctrlKey || press.metaKey) return null;
  if (press.key === "ArrowUp") return -1;
  if (press.key === "ArrowDown") return 1;
  return null;
}

/**
 * Where a dragged row lands: the number of other rows whose middle lies above the pointer. `middles` are the rows'
 * vertical middles when the drag began, in list order.
 */
export function dropIndex(middles: readonly number[], from: number, pointerY: number): number {
  let index = 0;
  middles.forEach((middle, i) => {
    if (i !== from && middle < pointerY) index++;
  });
  return index;
}
