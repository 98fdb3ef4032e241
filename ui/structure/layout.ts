// Instant structure: the recognised lines grouped into blocks from their geometry and a few
// text cues alone, in well under a millisecond per line, so a capture has headings, lists,
// tables and code before the model has even started. Like the model, it only groups lines:
// the blocks are built from the recognised lines by the same code that builds a model's
// answer, and pass the same checks (no word invented, none lost, order kept).
//
// Every measure is relative to the capture itself: heights to the body text's line height,
// widths and indents to the width of one body character, gaps to the usual gap between rows.
// A capture at any zoom or screen density therefore reads the same.

import { NoTextError } from "./errors";
import type { InputLine } from "./input";
import { collapseSpaces, treeCounts } from "./text";
import type { Block, Box, HeadingLevel, Part } from "./tree";
import { buildBlocks, checkAccounting, checkTexts, type AnswerBlock, type ModelAnswer } from "./validate";

/** Names the maker of an instant part in its meta, where a model's part names the model. */
export const LAYOUT_MODEL_ID = "layout";
export const LAYOUT_MODEL_VERSION = "1";

export interface LayoutMeta {
  os: string;
  /** When structuring of the part began. */
  capturedAt: Date | string;
}

// The thresholds, each in the unit its name or comment gives. Set on generated pages of two
// fonts at three sizes, and checked on pages of other fonts, sizes and widths.
const T = {
  /** Rows are apart (a new block may start) when their gap exceeds the usual one by this many line heights. */
  breakGap: 0.5,
  /** Rows of one table, or one code block across blank lines, may be this many line heights apart. */
  tableGap: 2.5,
  codeGap: 1.8,
  /** A gap this many times the usual gap between a table's rows starts another table. */
  tableGapJump: 1.5,
  /** Characters this much wider than body text mean a larger or bolder font. */
  headingWidth: 1.15,
  /** Lines this much taller than body text (and not narrower) are headings. */
  headingHeight: 1.3,
  /** Font scale (mean of the height and width ratios) from which a heading is level 1, or level 2. */
  level1: 1.75,
  level2: 1.28,
  /** Headings are short. */
  headingWords: 12,
  headingRows: 4,
  /** A line whose text takes this much more room than body text would holds wide gaps: table cells. */
  gappyWidth: 1.3,
  /** Edges line up when they are within this many character widths. */
  alignChars: 1.5,
  /** Indentation steps below this many character widths are noise. */
  indentChars: 1.5,
  /** Share of code-like rows that makes a run of rows code (half that share at two or more indents). */
  codeShare: 0.5,
  /** Symbols per character from which a line reads like code. */
  codeSymbols: 0.1,
  /** A line ending a sentence this far (share of the paragraph's width) short of its right edge may end it. */
  shortLine: 0.15,
} as const;

// A list marker opening a line: the bullets the renderers know, numbers and letters ("1.",
// "(2)", "b)"), and what recognition makes of bullet glyphs: a round bullet often reads as
// "«", "¢", "©", "°" or "e", a hollow one as "o", a square one as "=" or "■". Letters, and
// letters made of bullets, also open prose ("A. Smith wrote"), so a list needs two rows with
// them; a number or a bullet may open a list of one item.
const NUMBER_MARKER = /^\(?[0-9]{1,3}[.)]$/;
const LETTER_MARKER = /^\(?[A-Za-z][.)]$/;
const BULLET_MARKER =
  /^[\u2022\u25e6\u25aa\u25ab\u25cf\u25cb\u25a0\u25a1\u2023\u2043\u00b7*+\u2013\u2014\-»«¢©°®=~>]{1,2}$/;
const WEAK_MARKER = /^(?:[eo]|eo|oe|e«|«e|¢«|\+»|o»)$/;

type Marker = "number" | "letter" | "bullet" | "weak" | null;

function markerOf(words: readonly string[]): Marker {
  if (words.length < 2) return null;
  const first = words[0];
  if (NUMBER_MARKER.test(first)) return "number";
  if (LETTER_MARKER.test(first)) return "letter";
  if (BULLET_MARKER.test(first)) return "bullet";
  if (WEAK_MARKER.test(first)) return "weak";
  return null;
}

// Code shows itself by its keywords, its line ends and its density of symbols. A "strong" line
// can open a code block; a "weak" one (a line ending in a comma, a short run of brackets,
// assignments) only continues one. Shell commands open with a program's name; names that are
// also English words ("make", "go") are left out.
const CODE_START = new RegExp(
  "^(?:[$#>] |//|/\\*|def |function |const |let |var |return\\b|if ?\\(|for ?\\(|while ?\\(|class |import |" +
    "from \\S+ import|export |public |private |SELECT |WHERE |ORDER BY |INSERT |UPDATE |" +
    "(?:npm|npx|yarn|pnpm|git|sudo|apt|apt-get|pip3?|python3?|node|docker|cargo|curl|wget|ssh|chmod|mkdir|cd|brew|kubectl) )",
);
const CODE_END = /(?:[{};]|\) ?:|=>)$/;
const CODE_SYMBOLS = /[{}[\]()<>=;$#/\\|&*+_%"'`:]/g;
const IDENTIFIER = /[A-Za-z_]\w*\(|\w\.\w+\(|[a-z][a-z0-9]*[A-Z]\w*|\w_\w/;

type Code = "strong" | "weak" | null;

function codeOf(text: string, words: number): Code {
  const compact = text.replace(/ /g, "");
  const count = (compact.match(CODE_SYMBOLS) ?? []).length;
  const symbols = count / compact.length;
  // Keywords open prose too ("let us", "for (a) ...") and prose may end with ";": a statement
  // has symbols of its own besides its last character, or is short.
  const statement = (compact.slice(0, -1).match(CODE_SYMBOLS) ?? []).length > 0 || (words <= 6 && !/[.!?]$/.test(text));
  if ((CODE_START.test(text) || CODE_END.test(text)) && statement) return "strong";
  if (symbols >= T.codeSymbols && IDENTIFIER.test(text)) return "strong";
  if (symbols >= T.codeSymbols || /[,([]$/.test(text) || compact.length <= 3) return "weak";
  return null;
}

/** Whether one line reads as code by itself (a keyword, a statement's end, dense symbols). */
export function codeLike(text: string): boolean {
  const collapsed = collapseSpaces(text);
  return collapsed !== "" && codeOf(collapsed, collapsed.split(" ").length) === "strong";
}

const CAPTION_START = /^(?:Table|Figure|Fig\.|Listing|Chart|Image|Source)\s*[0-9]+[.:]?(?:\s|$)/;
const SENTENCE_END = /[.!?:]["'”’)]*$/;
const SENTENCE_START = /^[A-Z0-9"“(]/;
const HYPHEN_END = /[A-Za-z]-$/;
const LOWER_START = /^[a-z]/;
// Vertical rules of a table often come through as words that are only "|".
const RULING = / \|+(?= )/g;

/** The weighted median: the value where half of the total weight lies on either side. */
function weightedMedian(items: readonly { value: number; weight: number }[]): number {
  const sorted = items.filter((item) => item.weight > 0).sort((a, b) => a.value - b.value);
  const total = sorted.reduce((sum, item) => sum + item.weight, 0);
  let seen = 0;
  for (const item of sorted) {
    seen += item.weight;
    if (seen >= total / 2) return item.value;
  }
  return 0;
}

function median(values: readonly number[]): number {
  return weightedMedian(values.map((value) => ({ value, weight: 1 })));
}

/** A recognised line with its text measured once. */
interface Item {
  line: InputLine;
  /** The text with whitespace runs collapsed. */
  text: string;
  words: string[];
  /** Characters other than spaces: a one-word cell and a long line then compare fairly. */
  ink: number;
}

function prepare(line: InputLine): Item {
  const text = collapseSpaces(line.text);
  const words = text === "" ? [] : text.split(" ");
  return { line, text, words, ink: text.length - Math.max(0, words.length - 1) };
}

/** One visual row: lines side by side (table cells), most often a single line. */
interface Row {
  items: Item[];
  /** Lines that are not specks inside another line's box: the row's table cells. */
  cells: number;
  text: string;
  words: number;
  top: number;
  bottom: number;
  left: number;
  right: number;
  /** The row's main (longest) line's height over the body line height. */
  size: number;
  /** The main line's width per character over the body's. */
  width: number;
  /** Left edge from the capture's left edge, in character widths. */
  indent: number;
  /** Gap to the row above, in line heights (0 for the first row). */
  gapAbove: number;
  marker: Marker;
  code: Code;
  /** Holds two or more standalone "|": a table row whose rules were read as text. */
  ruled: boolean;
}

interface Metrics {
  lineHeight: number;
  charWidth: number;
  /** The usual gap between rows of one block, in line heights. */
  leading: number;
}

function inside(a: Box, b: Box): boolean {
  return a.y >= b.y && a.y + a.h <= b.y + b.h && a.x >= b.x && a.x + a.w <= b.x + b.w;
}

// Lines whose tops lie within half the taller one's height share a row when they sit side by
// side: the rule recognition orders its lines by, so the lines of a row are already neighbours.
// A speck inside a line's box (a stray mark read as a letter) joins that line's row too.
function groupRows(items: readonly Item[]): Item[][] {
  const rows: Item[][] = [];
  for (const item of items) {
    const row = rows[rows.length - 1];
    const { x, y, h } = item.line.box;
    const first = row?.[0]?.line.box;
    const last = row?.[row.length - 1]?.line.box;
    const sameRow =
      row !== undefined &&
      first !== undefined &&
      last !== undefined &&
      ((Math.abs(y - first.y) < Math.max(h, first.h) * 0.5 && x >= last.x + last.w * 0.9) ||
        row.some((other) => inside(item.line.box, other.line.box)));
    if (sameRow) row.push(item);
    else rows.push([item]);
  }
  return rows;
}

// Body text is what most characters are set in, so the line height and character width are
// medians weighted by characters: a few big headings or many short cells do not shift them.
// The character width comes from running text (sentences, long lines) where there is any:
// rows of a table whose gaps were lost look wide, and must not set the measure.
function measure(items: readonly Item[], groups: readonly Item[][]): Metrics {
  const lineHeight = weightedMedian(items.map(({ line, ink }) => ({ value: line.box.h, weight: ink }))) || 1;
  const widths = (some: readonly Item[]) =>
    weightedMedian(some.map(({ line, ink }) => ({ value: line.box.w / ink, weight: ink })));
  const long = items.filter(({ ink }) => ink >= 4);
  const prose = long.filter(({ text, words }) => words.length >= 6 || SENTENCE_END.test(text));
  const charWidth = widths(prose) || widths(long) || widths(items) || 1;
  const gaps: number[] = [];
  for (let i = 1; i < groups.length; i++) {
    const above = Math.max(...groups[i - 1].map(({ line }) => line.box.y + line.box.h));
    const below = Math.min(...groups[i].map(({ line }) => line.box.y));
    gaps.push((below - above) / lineHeight);
  }
  // Gaps between blocks are the minority, so the median is the gap inside blocks.
  return { lineHeight, charWidth, leading: Math.max(0, median(gaps)) };
}

function describeRows(groups: readonly Item[][], metrics: Metrics): Row[] {
  let left = Infinity;
  for (const group of groups) for (const { line } of group) left = Math.min(left, line.box.x);
  let previousBottom: number | null = null;
  return groups.map((items) => {
    const main = items.reduce((a, b) => (b.ink > a.ink ? b : a));
    const boxes = items.map(({ line }) => line.box);
    const text = items.map((item) => item.text).join(" ");
    const top = Math.min(...boxes.map((box) => box.y));
    const bottom = Math.max(...boxes.map((box) => box.y + box.h));
    const rowLeft = Math.min(...boxes.map((box) => box.x));
    const cells = items.filter((item) => item === main || !inside(item.line.box, main.line.box)).length;
    const row: Row = {
      items,
      cells,
      text,
      words: items.reduce((n, item) => n + item.words.length, 0),
      top,
      bottom,
      left: rowLeft,
      right: Math.max(...boxes.map((box) => box.x + box.w)),
      size: main.line.box.h / metrics.lineHeight,
      width: main.ink > 0 ? main.line.box.w / main.ink / metrics.charWidth : 1,
      indent: (rowLeft - left) / metrics.charWidth,
      gapAbove: previousBottom === null ? 0 : (top - previousBottom) / metrics.lineHeight,
      marker: items[0] === main ? markerOf(main.words) : null,
      code: cells === 1 ? codeOf(text, main.words.length) : null,
      ruled: (` ${text} `.match(RULING) ?? []).length >= 2,
    };
    previousBottom = bottom;
    return row;
  });
}

/** What a rule found: how many rows from the start it takes, and the block they make. */
interface Take {
  count: number;
  type: AnswerBlock["type"];
  level?: HeadingLevel;
  ordered?: boolean;
}

interface Context {
  rows: readonly Row[];
  metrics: Metrics;
}

function apart(row: Row, metrics: Metrics): boolean {
  return row.gapAbove > metrics.leading + T.breakGap;
}

function aligned(a: number, b: number, metrics: Metrics): boolean {
  return Math.abs(a - b) <= T.alignChars * metrics.charWidth;
}

function isCaption(row: Row): boolean {
  return row.cells === 1 && CAPTION_START.test(row.text);
}

// Font scale against body text: the mean of the height and width ratios, since the height
// alone varies with ascenders and descenders and the width with the letters.
function scale(row: Row): number {
  return (row.size + row.width) / 2;
}

function continuesWord(above: Row | undefined, row: Row): boolean {
  return above !== undefined && HYPHEN_END.test(above.text) && LOWER_START.test(row.text);
}

/**
 * A heading line: set larger, or wider (bold), than body text, short, and neither a list item,
 * code nor a table row. Its first line does not open with a lower-case letter or finish a word
 * split on the line above; the lines a long heading wraps onto may.
 */
function headingLike(rows: readonly Row[], i: number, wrapped = false): boolean {
  const row = rows[i];
  if (row.cells > 1 || row.marker !== null || row.code === "strong" || row.ruled) return false;
  if (!wrapped && (LOWER_START.test(row.text) || continuesWord(rows[i - 1], row))) return false;
  if (row.words > T.headingWords) return false;
  return (row.size >= T.headingHeight && row.width >= 0.95) || (row.width >= T.headingWidth && row.size >= 0.8);
}

function levelOf(rows: readonly Row[]): HeadingLevel {
  const s = Math.max(...rows.map(scale));
  return s >= T.level1 ? 1 : s >= T.level2 ? 2 : 3;
}

// Where a table stops: a caption, a gap beyond any table's, or one clearly larger than the
// usual gap between its rows so far (the next table).
function tableEnds(row: Row, gaps: readonly number[], metrics: Metrics): boolean {
  if (isCaption(row) || row.gapAbove > metrics.leading + T.tableGap) return true;
  // Overlapping boxes give negative gaps, which say nothing about the spacing.
  const usual = Math.max(metrics.leading, median(gaps.filter((gap) => gap > 0)));
  return gaps.length > 0 && apart(row, metrics) && row.gapAbove > usual * T.tableGapJump + 0.2;
}

/**
 * A table whose cells arrive as lines of their own: two or more rows of several cells (or rows
 * ruled with "|"), whose cells start where columns of the rows above start. A row of one cell
 * inside it (a wrapped cell, a row of empty cells) stays when it lines up and the table goes on.
 */
function tableOfCells(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  const tableRow = (row: Row) => row.cells > 1 || row.ruled;
  if (!tableRow(rows[start])) return null;
  const columns = rows[start].items.map(({ line }) => line.box.x);
  const fits = (row: Row) =>
    columns.length < 2 || row.items.some(({ line }) => columns.some((x) => aligned(line.box.x, x, metrics)));
  let left = rows[start].left;
  let right = rows[start].right;
  const within = (row: Row) =>
    row.left >= left - T.alignChars * metrics.charWidth && row.right <= right + T.alignChars * metrics.charWidth;
  const gaps: number[] = [];
  let end = start + 1;
  let found = 1;
  while (end < rows.length) {
    const row = rows[end];
    if (tableEnds(row, gaps, metrics)) break;
    if (tableRow(row)) {
      if (!fits(row)) break;
      found++;
    } else {
      // A lone cell (a wrapped cell, or one whose row recognition broke up) only belongs when it
      // lies inside the table and the table goes on within a few rows.
      const goesOn = [1, 2, 3].some((k) => {
        const next = rows[end + k];
        return next !== undefined && tableRow(next) && fits(next) && !tableEnds(next, [...gaps, row.gapAbove], metrics);
      });
      if (!within(row) || row.marker !== null || !goesOn) break;
    }
    for (const { line } of row.items)
      if (!columns.some((x) => aligned(line.box.x, x, metrics))) columns.push(line.box.x);
    left = Math.min(left, row.left);
    right = Math.max(right, row.right);
    gaps.push(row.gapAbove);
    end++;
  }
  if (found < 2) return null;
  return { count: end - start, type: "table" };
}

/**
 * A table whose rows arrived as single lines, their cells' gaps lost: rows starting at one left
 * edge whose text takes far more room than single spaces would. The first must be wider than
 * its height explains (a heading's text is wide because its font is large, and tall for the same
 * reason); a header row in bold with few gaps joins when it is as close as the rows below. Each
 * row becomes a table row of one cell.
 */
function tableOfRows(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  const first = rows[start];
  if (first.cells !== 1 || first.marker !== null) return null;
  const table = looseRows(ctx, start);
  if (table !== null || first.size >= T.headingHeight || start + 1 >= rows.length) return table;
  const below = looseRows(ctx, start + 1);
  if (below === null || !aligned(rows[start + 1].left, first.left, metrics)) return null;
  const gaps = rows.slice(start + 2, start + 1 + below.count).map((row) => row.gapAbove);
  return tableEnds(rows[start + 1], gaps, metrics) ? null : { ...below, count: below.count + 1 };
}

/** Table rows that arrived as single lines, from `start` on: the body of `tableOfRows`. */
function looseRows(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  const first = rows[start];
  const loose = (row: Row) =>
    row.cells === 1 &&
    row.marker === null &&
    aligned(row.left, first.left, metrics) &&
    (row.ruled || row.width >= T.gappyWidth * 0.85);
  // A piece of a wrapped cell: text further right, inside the table.
  const piece = (row: Row) =>
    row.cells === 1 && row.marker === null && row.left > first.left + T.alignChars * metrics.charWidth;
  const gappy = (row: Row) => row.ruled || row.width >= T.gappyWidth;
  if (!loose(first)) return null;
  const gaps: number[] = [];
  const goesOn = (at: number) =>
    [1, 2].some((k) => {
      const next = rows[at + k];
      return next !== undefined && loose(next) && !tableEnds(next, gaps, metrics);
    });
  let end = start + 1;
  while (end < rows.length && !tableEnds(rows[end], gaps, metrics)) {
    if (!loose(rows[end]) && !(piece(rows[end]) && goesOn(end))) break;
    gaps.push(rows[end].gapAbove);
    end++;
  }
  const count = end - start;
  const run = rows.slice(start, end).filter(loose);
  if (run.length < 2 || run.filter(gappy).length * 3 < run.length * 2) return null;
  // A heading right above a table sits farther from it than the table's rows from each other;
  // a row shaped like a heading (tall as well as wide: cells wrapped over two lines are too)
  // only opens a table that goes on for two more rows at least.
  const headingShaped = first.size >= T.headingHeight && first.width <= first.size * 1.5;
  if ((count > 2 || headingShaped) && tableEnds(rows[start + 1], gaps.slice(1), metrics)) return null;
  if (headingShaped && run.length < 3) return null;
  return { count, type: "table" };
}

/**
 * A list: a row opening with a marker, then items at the same or a deeper indent (nested items
 * stay in their list) and continuation rows indented past the marker. A row at the first
 * item's indent with the other kind of marker (numbers after bullets) starts another list.
 */
function list(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  const first = rows[start];
  if (first.marker === null) return null;
  const numbered = first.marker === "number" || first.marker === "letter";
  let end = start + 1;
  let marked = 1;
  while (end < rows.length) {
    const row = rows[end];
    if (apart(row, metrics) || row.left < first.left - T.alignChars * metrics.charWidth) break;
    if (row.marker !== null) {
      const rowNumbered = row.marker === "number" || row.marker === "letter";
      if (aligned(row.left, first.left, metrics) && rowNumbered !== numbered) break;
      marked++;
    } else if (row.left < first.left + T.indentChars * metrics.charWidth || row.size >= T.headingHeight) {
      break;
    }
    end++;
  }
  if (marked < 2 && first.marker !== "number" && first.marker !== "bullet") return null;
  return { count: end - start, type: "list", ordered: numbered };
}

/**
 * Code: a run of rows opened by a code-like line, most of them code-like, or a quarter of them
 * at two or more indentation steps. Blank lines inside code leave larger gaps than between
 * paragraph lines, so a code-like row may follow one.
 */
function code(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  const first = rows[start];
  if (first.code !== "strong" || first.cells > 1) return null;
  let end = start + 1;
  while (end < rows.length) {
    const row = rows[end];
    if (row.cells > 1 || row.gapAbove > metrics.leading + T.codeGap) break;
    if (apart(row, metrics) && row.code !== "strong") break;
    end++;
  }
  const run = rows.slice(start, end);
  const share = run.filter((row) => row.code !== null).length / run.length;
  const indents = new Set(run.map((row) => Math.round(row.indent / T.indentChars)));
  if (share < T.codeShare && !(indents.size >= 2 && share >= T.codeShare / 2)) return null;
  return { count: end - start, type: "code" };
}

/** A heading: one to a few rows of a larger or bolder font than body text. */
function heading(ctx: Context, start: number): Take | null {
  const { rows, metrics } = ctx;
  if (!headingLike(rows, start)) return null;
  let end = start + 1;
  while (
    end < rows.length &&
    end - start < T.headingRows &&
    !apart(rows[end], metrics) &&
    headingLike(rows, end, true) &&
    Math.abs(scale(rows[end]) - scale(rows[start])) < 0.4
  ) {
    end++;
  }
  return { count: end - start, type: "heading", level: levelOf(rows.slice(start, end)) };
}

/** A caption: a short line naming a table or figure ("Table 3: ..."). */
function caption(ctx: Context, start: number): Take | null {
  const row = ctx.rows[start];
  if (!isCaption(row) || row.words > T.headingWords) return null;
  return { count: 1, type: "caption" };
}

/**
 * A paragraph: rows up to a break, a row that opens another kind of block, or a line that ends
 * a sentence well short of the right edge with more text below (paragraphs set without space
 * between them). A word split at a line end always keeps its two rows together.
 */
function paragraph(ctx: Context, start: number): Take {
  const { rows, metrics } = ctx;
  let end = start + 1;
  while (end < rows.length) {
    const row = rows[end];
    if (continuesWord(rows[end - 1], row)) {
      end++;
      continue;
    }
    if (apart(row, metrics) || row.marker !== null || row.cells > 1 || row.ruled || headingLike(rows, end)) break;
    if (row.code === "strong" && code(ctx, end) !== null) break;
    end++;
  }
  const group = rows.slice(start, end);
  const right = Math.max(...group.map((row) => row.right));
  const left = Math.min(...group.map((row) => row.left));
  for (let k = 1; k < group.length; k++) {
    const above = group[k - 1];
    const short = right - above.right > (right - left) * T.shortLine;
    if (short && SENTENCE_END.test(above.text) && SENTENCE_START.test(group[k].text)) {
      return { count: k, type: "paragraph" };
    }
  }
  return { count: end - start, type: "paragraph" };
}

// Tried in this order at each row; the first that applies takes its rows. Paragraph always applies.
const RULES: readonly ((ctx: Context, start: number) => Take | null)[] = [
  tableOfCells,
  list,
  caption,
  tableOfRows,
  heading,
  code,
];

/** The block plan for the lines, in the form of a model's answer (nothing is dropped). */
export function layoutAnswer(lines: readonly InputLine[]): ModelAnswer {
  if (lines.length === 0) return { blocks: [], dropped: [] };
  const items = lines.map(prepare);
  const groups = groupRows(items);
  const metrics = measure(items, groups);
  const rows = describeRows(groups, metrics);
  const ctx: Context = { rows, metrics };
  const blocks: AnswerBlock[] = [];
  for (let i = 0; i < rows.length;) {
    let take: Take | null = null;
    for (const rule of RULES) {
      take = rule(ctx, i);
      if (take !== null) break;
    }
    const found = take ?? paragraph(ctx, i);
    const taken = rows.slice(i, i + found.count);
    const block: AnswerBlock = {
      type: found.type,
      lineIds: taken.flatMap((row) => row.items.map(({ line }) => line.id)),
    };
    if (found.level !== undefined) block.level = found.level;
    if (found.ordered !== undefined) block.ordered = found.ordered;
    // A table has one row per taken row.
    if (found.type === "table") block.rows = taken.map((row) => row.items.map(({ line }) => line.id));
    blocks.push(block);
    i += found.count;
  }
  return { blocks, dropped: [] };
}

/** The blocks for the lines, built and checked exactly as a model's answer is. */
export function layoutBlocks(lines: readonly InputLine[]): Block[] {
  const answer = layoutAnswer(lines);
  checkAccounting(lines, answer);
  const blocks = buildBlocks(lines, answer);
  checkTexts(lines, blocks);
  return blocks;
}

/**
 * The instant structure of one area's recognised lines: a part ready to store and render.
 * Pure and deterministic. An area without lines throws the "NoTextError", as the model path does.
 */
export function layoutStructure(lines: readonly InputLine[], meta: LayoutMeta): Part {
  if (lines.length === 0) throw new NoTextError();
  const blocks = layoutBlocks(lines);
  return {
    blocks,
    meta: {
      ...treeCounts(blocks),
      capturedAt: typeof meta.capturedAt === "string" ? meta.capturedAt : meta.capturedAt.toISOString(),
      os: meta.os,
      modelId: LAYOUT_MODEL_ID,
      modelVersion: LAYOUT_MODEL_VERSION,
    },
  };
}
