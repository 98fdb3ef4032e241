// Lines that the model has to structure, cut into prompts it can handle: runs
// of several pages are stacked into one column, so a paragraph can run on
// across a page break, and the column is cut at its widest gaps, where one
// block most likely ends and the next begins.

import type { InputLine } from "../structure/input";

/** At most this many lines go into one prompt. */
export const CHUNK_LINES = 80;
/** A cut is searched from this share of the chunk size on. */
const CUT_FROM = 0.75;
/** Pages are stacked this many median line heights apart. */
const PAGE_GAP = 1.5;
const PAGE_GAP_WITHOUT_HEIGHT = 0.01;
/** Line heights within a chunk are scaled so that the median is this. */
const CHUNK_LINE_HEIGHT = 0.025;
/** Gaps closer than this are equal: positions computed in floating point differ in their last bits. */
const SAME_GAP = 1e-9;

/** The lines of one "lines" segment and the index of its page. */
export interface Run {
  lines: readonly InputLine[];
  page: number;
}

/** A stacked line and the index of the page it came from. */
export interface StackedLine {
  line: InputLine;
  page: number;
}

/** The median; the mean of the two middle values for an even count. */
export function median(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const bottom = (line: InputLine) => line.box.y + line.box.h;

/**
 * One coordinate space for runs of several pages: the first run stays where it
 * is, each later run starts a page gap below everything stacked so far. Lines
 * are numbered in stacking order.
 */
export function stackRuns(runs: readonly Run[]): StackedLine[] {
  const out: StackedLine[] = [];
  let lowest = 0;
  for (const [index, run] of runs.entries()) {
    if (run.lines.length === 0) continue;
    let shift = 0;
    if (index > 0 && out.length > 0) {
      const height = median(run.lines.map((line) => line.box.h));
      const gap = PAGE_GAP * (height > 0 ? height : PAGE_GAP_WITHOUT_HEIGHT);
      shift = lowest + gap - Math.min(...run.lines.map((line) => line.box.y));
    }
    for (const line of run.lines) {
      const moved = { ...line, id: out.length, box: { ...line.box, y: line.box.y + shift } };
      lowest = out.length === 0 ? bottom(moved) : Math.max(lowest, bottom(moved));
      out.push({ line: moved, page: run.page });
    }
  }
  return out;
}

/** The vertical gap between the line before `position` and the line at it. */
export function gapBefore(lines: readonly InputLine[], position: number): number {
  return lines[position].box.y - bottom(lines[position - 1]);
}

/** Chunks of at most 80 lines, each cut at the widest gap among positions 60 to 80, the later one on a tie. */
export function cutChunks<T extends { line: InputLine }>(items: readonly T[]): T[][] {
  const lines = items.map((item) => item.line);
  const chunks: T[][] = [];
  let start = 0;
  while (start < items.length) {
    let end = items.length;
    if (items.length - start > CHUNK_LINES) {
      end = start + CHUNK_LINES;
      let widest = -Infinity;
      for (let position = start + CHUNK_LINES * CUT_FROM; position <= start + CHUNK_LINES; position++) {
        const gap = gapBefore(lines, position);
        if (gap > widest - SAME_GAP) {
          widest = Math.max(widest, gap);
          end = position;
        }
      }
    }
    chunks.push(items.slice(start, end));
    start = end;
  }
  return chunks;
}

/**
 * A chunk as the model sees it: from 0 at its top to 1 at its bottom, line
 * heights scaled to a median of 0.025 (so type sizes compare the same in every
 * prompt), x and width kept, ids from 0.
 */
export function relay(lines: readonly InputLine[]): InputLine[] {
  if (lines.length === 0) return [];
  const top = Math.min(...lines.map((line) => line.box.y));
  const span = Math.max(...lines.map(bottom)) - top;
  const divisor = span > 0 ? span : 1;
  const middle = median(lines.map((line) => line.box.h));
  const scale = CHUNK_LINE_HEIGHT / (middle > 0 ? middle : 1);
  return lines.map((line, id) => ({
    id,
    text: line.text,
    box: { x: line.box.x, y: (line.box.y - top) / divisor, w: line.box.w, h: line.box.h * scale },
    confidence: line.confidence,
  }));
}

/** Where a chunk that failed is halved: the widest gap between a quarter and three quarters of it, the first on a tie. */
export function halvingPoint(lines: readonly InputLine[]): number {
  const from = Math.max(1, Math.floor(lines.length / 4));
  const to = Math.ceil((lines.length * 3) / 4);
  let cut = from;
  let widest = -Infinity;
  for (let position = from; position <= to && position < lines.length; position++) {
    const gap = gapBefore(lines, position);
    if (gap > widest + SAME_GAP) {
      widest = gap;
      cut = position;
    }
  }
  return cut;
}
