// Table rows cut into cells. Recognition often gives a whole table row as one line, its columns
// lost; the words' own boxes still show the wide gaps between the cells. The instant structure
// cuts such lines before laying them out, so the cells line up in columns again. The model is
// given the lines as recognised.
//
// A line is cut where the gap between two words is wider than CELL_GAP of its line heights (a
// space is about a third of one). In a ruled row (one that opens or closes with a word that is
// only "|", and holds two of them) every such word is a column rule read as text: it cuts the
// line and is left out. Code keeps its lines whole: aligned comments and values leave wide gaps
// too, and a "|" there is an operator.

import type { OcrLine, OcrWord } from "./input";
import { codeLike } from "./layout";
import { enclosingBox } from "./tree";

export const CELL_GAP = 1.4;

/** The recognised image's size in pixels: gaps are measured along its width, heights along its height. */
export interface ImageSize {
  width: number;
  height: number;
}

const RULE = /^\|+$/;
// After a wide gap, what goes on a line of code: a comment, or the operator of an aligned assignment.
const CODE_AFTER_GAP = /^(?:\/\/|\/\*|<!--|# |-- |; |:?=(?!=)|\+=|-=|=>|->)/;

function joined(words: readonly OcrWord[]): string {
  return words.map((word) => word.text).join(" ");
}

/** The line's words in cells; a single cell when nothing cuts it. */
function cellsOf(line: OcrLine, words: readonly OcrWord[], size: ImageSize): OcrWord[][] {
  const rules = words.filter((word) => RULE.test(word.text)).length;
  const ruled = rules >= 2 && (RULE.test(words[0].text) || RULE.test(words[words.length - 1].text));
  const limit = CELL_GAP * line.box.h * size.height;
  const cells: OcrWord[][] = [[]];
  let previous: OcrWord | null = null;
  for (const word of words) {
    if (ruled && RULE.test(word.text)) {
      cells.push([]);
      previous = null;
      continue;
    }
    if (previous !== null && (word.box.x - (previous.box.x + previous.box.w)) * size.width > limit) cells.push([]);
    cells[cells.length - 1].push(word);
    previous = word;
  }
  return cells.filter((cell) => cell.length > 0);
}

/**
 * The lines with every table row cut into one line per cell, in recognition order (a row's cells
 * left to right where the row was). Lines without word boxes, and code, stay as they are.
 */
export function splitAtGaps(lines: readonly OcrLine[], size: ImageSize): OcrLine[] {
  if (!(size.width > 0 && size.height > 0)) return [...lines];
  return lines.flatMap((line) => {
    const words = line.words ?? [];
    if (words.length < 2) return [line];
    const cells = cellsOf(line, words, size);
    const whole = cells.length === 1 && cells[0].length === words.length;
    if (whole || codeLike(line.text) || cells.slice(1).some((cell) => CODE_AFTER_GAP.test(joined(cell)))) {
      return [line];
    }
    return cells.map((cell) => ({
      text: joined(cell),
      box: enclosingBox(cell),
      confidence: line.confidence ?? null,
      words: cell,
    }));
  });
}
