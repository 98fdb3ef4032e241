// Lines from the positioned text runs of one PDF page, and the test of whether
// a page's text layer is worth keeping or the page must be recognised from an
// image. Pure: the runs and the viewport come from the PDF library.

import type { InputLine } from "../structure/input";
import { trimSpaces, WHITESPACE_CLASS } from "../structure/text";
import type { Box } from "../structure/tree";

/** A six-number affine matrix [a, b, c, d, e, f]. */
export type Matrix = readonly number[];

/** One positioned text run as the library gives it. */
export interface TextRun {
  str?: string;
  /** Text space to PDF space. */
  transform?: Matrix;
  /** Advance width in text space. */
  width?: number;
  height?: number;
  /** A line break follows the run. */
  hasEOL?: boolean;
}

/** The page at scale 1: its size and the transform from PDF space to viewport space. */
export interface PageViewport {
  width: number;
  height: number;
  transform: Matrix;
}

// Distances as fractions of the run's font height.
const SAME_LINE = 0.5;
const OVERLAP = 0.6;
const LARGEST_GAP = 0.8;
const BLANK_GAP = 0.15;
const COLUMN_GAP = 1.5;

const ONLY_WHITESPACE = new RegExp(`^${WHITESPACE_CLASS}+$`);
const ENDS_WHITESPACE = new RegExp(`${WHITESPACE_CLASS}$`);
const STARTS_WHITESPACE = new RegExp(`^${WHITESPACE_CLASS}`);

interface LineDraft {
  text: string;
  left: number;
  right: number;
  top: number;
  base: number;
  size: number;
}

function multiply(m1: Matrix, m2: Matrix): number[] {
  return [
    m1[0] * m2[0] + m1[2] * m2[1],
    m1[1] * m2[0] + m1[3] * m2[1],
    m1[0] * m2[2] + m1[2] * m2[3],
    m1[1] * m2[2] + m1[3] * m2[3],
    m1[0] * m2[4] + m1[2] * m2[5] + m1[4],
    m1[1] * m2[4] + m1[3] * m2[5] + m1[5],
  ];
}

function positive(value: number | undefined): value is number {
  return value !== undefined && Number.isFinite(value) && value > 0;
}

function fraction(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

/**
 * Groups the runs of one page into lines, in content order: runs are not
 * sorted by position, because the content order of text-producing programs is
 * the reading order far more often than positions are.
 */
export function groupTextRuns(runs: readonly TextRun[], viewport: PageViewport): InputLine[] {
  const scale = Math.hypot(viewport.transform[0], viewport.transform[1]);
  const drafts: LineDraft[] = [];
  let line: LineDraft | null = null;
  let pendingBreak = false;

  for (const run of runs) {
    if (typeof run.str !== "string" || !Array.isArray(run.transform)) continue;
    if (run.str === "") {
      if (run.hasEOL) pendingBreak = true;
      continue;
    }
    const m = multiply(viewport.transform, run.transform);
    const fromMatrix = Math.hypot(m[2], m[3]);
    const height = positive(fromMatrix) ? fromMatrix : positive(run.height) ? run.height : 1;
    const width = (run.width ?? 0) * scale;
    const left = m[4];
    const base = m[5];

    if (ONLY_WHITESPACE.test(run.str)) {
      // A wide blank is a column gap (a tab or table layout), not a word space.
      if (width > COLUMN_GAP * height || run.hasEOL) pendingBreak = true;
      else if (line && !ENDS_WHITESPACE.test(line.text)) line.text += " ";
      continue;
    }

    const gap = line ? left - line.right : 0;
    if (
      line &&
      !pendingBreak &&
      Math.abs(base - line.base) < SAME_LINE * height &&
      left >= line.right - OVERLAP * height &&
      gap < LARGEST_GAP * height
    ) {
      if (gap > BLANK_GAP * height && !ENDS_WHITESPACE.test(line.text) && !STARTS_WHITESPACE.test(run.str)) {
        line.text += " ";
      }
      line.text += run.str;
      line.right = Math.max(line.right, left + width);
      line.size = Math.max(line.size, height);
    } else {
      line = { text: run.str, left, right: left + width, top: base - height, base, size: height };
      drafts.push(line);
    }
    pendingBreak = run.hasEOL === true;
  }

  const lines: InputLine[] = [];
  for (const draft of drafts) {
    const text = trimSpaces(draft.text);
    if (text === "") continue;
    const box: Box = {
      x: fraction(draft.left / viewport.width),
      y: fraction(draft.top / viewport.height),
      w: fraction((draft.right - draft.left) / viewport.width),
      h: fraction(draft.size / viewport.height),
    };
    lines.push({ id: lines.length, text, box, confidence: null });
  }
  return lines;
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const BAD_SHARE = 0.1;

function isBad(code: number): boolean {
  return code === 0xfffd || (code >= 0xe000 && code <= 0xf8ff) || code < 0x20;
}

/**
 * True when the text layer can stand for the page: some letter or digit, and
 * fewer than one character in ten that a broken font encoding leaves behind
 * (replacement characters, private-use glyphs, control characters).
 */
export function isUsableText(lines: readonly { text: string }[]): boolean {
  if (!lines.some((line) => LETTER_OR_DIGIT.test(line.text))) return false;
  const joined = lines.map((line) => line.text.replace(new RegExp(WHITESPACE_CLASS, "g"), "")).join("");
  let total = 0;
  let bad = 0;
  for (const char of joined) {
    total += 1;
    if (isBad(char.codePointAt(0) ?? 0)) bad += 1;
  }
  return total > 0 && bad / total < BAD_SHARE;
}

const OCR_SCALE = 200 / 72;
const LONGEST_SIDE = 4000;

/**
 * The scale and pixel size at which a page is drawn for recognition: 200 dots
 * per inch, with the longer side held to 4000 px so a poster-sized page does
 * not make a huge image.
 */
export function pageImageSize(width: number, height: number): { scale: number; width: number; height: number } {
  const scale = Math.min(OCR_SCALE, LONGEST_SIDE / Math.max(width, height));
  // 612 × 200/72 is 1700 give or take the last bit; that bit must not add a pixel.
  const pixels = (side: number) => Math.ceil(side * scale - 1e-7);
  return { scale, width: pixels(width), height: pixels(height) };
}
