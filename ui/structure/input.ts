// The recognised lines of one area as structuring sees them: numbered in
// recognition order, with their boxes and confidences.

import { collapseSpaces } from "./text";
import type { Box } from "./tree";

/** One recognised word and its box, in the same fractions as its line's. */
export interface OcrWord {
  text: string;
  box: Box;
}

/** One line as the native recogniser answers it. */
export interface OcrLine {
  text: string;
  box: Box;
  confidence?: number | null;
  /** The line's words in order, when the recogniser gives them. */
  words?: OcrWord[];
}

/** What the capture command answers: the recognised lines among other fields. */
export interface CaptureResult {
  lines: OcrLine[];
}

/** A numbered input line; `id` is its position in the recognition result. */
export interface InputLine {
  id: number;
  text: string;
  box: Box;
  confidence: number | null;
}

export function ocrToLines(lines: readonly OcrLine[]): InputLine[] {
  return lines.map((line, id) => ({ id, text: line.text, box: line.box, confidence: line.confidence ?? null }));
}

/**
 * A number with exactly three decimals, halves rounded up. The rounding works
 * on the number's shortest decimal form, so 0.0285 gives 0.029 even though its
 * binary value lies a hair below the half.
 */
export function fixedThree(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  const negative = value < 0;
  // toExponential() without an argument gives the shortest round-trip digits.
  const [mantissa, exponentText] = Math.abs(value).toExponential().split("e");
  const digits = mantissa.replace(".", "");
  // Number of digits before the decimal point once the value is scaled by 1000.
  const point = Number(exponentText) + 1 + 3;
  let whole: bigint;
  let roundDigit: string;
  if (point <= 0) {
    whole = 0n;
    roundDigit = point === 0 ? digits[0] : "0";
  } else {
    whole = BigInt(digits.slice(0, point).padEnd(point, "0"));
    roundDigit = digits[point] ?? "0";
  }
  if (roundDigit >= "5") whole += 1n;
  const text = whole.toString().padStart(4, "0");
  const sign = negative && whole !== 0n ? "-" : "";
  return `${sign}${text.slice(0, -3)}.${text.slice(-3)}`;
}

/** id, tab, x,y,h with three decimals, tab, collapsed text. The width is not sent. */
export function formatPromptLine(line: { id: number; text: string; box: Box }): string {
  const { x, y, h } = line.box;
  return `${line.id}\t${fixedThree(x)},${fixedThree(y)},${fixedThree(h)}\t${collapseSpaces(line.text)}`;
}
