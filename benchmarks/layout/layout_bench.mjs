#!/usr/bin/env node
// How well the instant structure reads real recognition of pages it has never seen, against
// what plain copies give (one paragraph per Tesseract paragraph, or paragraphs split at blank
// space), and what it costs beyond Tesseract. Prints figures; asserts nothing.
//
// Pages are generated at run time from the "measure" template mix: other fonts, sizes, widths
// and block weights than the "tune" mix the rules were set on, and another seed (the test
// fixtures are hand-written pages of their own). They are rendered by headless Chromium,
// recognised through the program's own code path (the ocr_lines helper: ocr::recognise, that is
// Tesseract and the TSV line builder), and scored against the blocks read from each page's DOM.
//
//   ./scripts/build.sh -DBUILD_TESTING=ON
//   node benchmarks/layout/layout_bench.mjs [--pages 36] [--seed 2026] [--mix measure] [--keep DIR]
//     [--cache FILE] [--verbose]
//
// Two line sets are scored: the lines as recognised, where a table row is one line, and the same
// lines cut at wide word gaps into one line per cell (ui/structure/cells.ts), as the instant
// structure reads them.

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { runnerImport } from "vite";
import { makePages, recognise, renderPages } from "./corpus.mjs";
import {
  baselineAnswer,
  gapAnswer,
  editDistance,
  emptyTally,
  expectedBlocks,
  plainLines,
  scores,
  tallyBlocks,
  tallyCells,
  truthWords,
} from "./evaluate.mjs";

const root = new URL("../..", import.meta.url).pathname;
const { values: args } = parseArgs({
  options: {
    pages: { type: "string", default: "36" },
    seed: { type: "string", default: "2026" },
    mix: { type: "string", default: "measure" },
    "ocr-lines": { type: "string", default: join(root, "build/benchmarks/layout/ocr_lines") },
    chromium: { type: "string", default: "/usr/bin/chromium" },
    keep: { type: "string" },
    cache: { type: "string" },
    verbose: { type: "boolean", default: false },
  },
});

const { module: structure } = await runnerImport(join(root, "ui/structure/index.ts"), {
  configFile: false,
  logLevel: "error",
});
const { module: render } = await runnerImport(join(root, "ui/render/render.ts"), {
  configFile: false,
  logLevel: "error",
});

// Rendering and recognition take minutes; --cache keeps their results for runs that only change
// the layout rules (the recognition time printed is then that of the first run).
let rendered;
let records;
let renderSeconds = 0;
if (args.cache !== undefined && existsSync(args.cache)) {
  ({ rendered, records } = JSON.parse(readFileSync(args.cache, "utf8")));
} else {
  const dir = args.keep ?? mkdtempSync(join(tmpdir(), "layout-bench-"));
  const pages = makePages(args.mix, Number(args.seed), Number(args.pages));
  const browser = await chromium.launch({ executablePath: args.chromium });
  const started = Date.now();
  rendered = await renderPages(browser, pages, dir);
  await browser.close();
  renderSeconds = (Date.now() - started) / 1000;
  records = recognise(
    args["ocr-lines"],
    rendered.map((page) => page.png),
  );
  if (args.keep === undefined) rmSync(dir, { recursive: true, force: true });
  if (args.cache !== undefined) writeFileSync(args.cache, JSON.stringify({ rendered, records }));
}

function partWords(blocks) {
  return blocks.flatMap((block) => {
    if (block.rows !== undefined) return structure.tableCells(block).flat();
    if (block.type === "list") return structure.listItems(block);
    if (block.type === "code") return [structure.codeText(block)];
    return [structure.blockText(block)];
  }).flatMap((text) => text.split(/\s+/).filter(Boolean));
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The instant step as the capture runs it: number the lines, lay them out, render the result.
function timeStep(ocrLines) {
  const rounds = 30;
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const part = structure.layoutStructure(structure.ocrToLines(ocrLines), { os: "linux", capturedAt: "2026-01-01T00:00:00.000Z" });
    render.renderPart(part.blocks, "markdown");
    render.renderPart(part.blocks, "rich");
    times.push(performance.now() - t0);
  }
  return median(times);
}

// Each method turns one page's lines into an answer; the baselines only know paragraphs.
const methods = {
  layout: (input) => structure.layoutAnswer(input),
  tesseract: (_input, lines) => baselineAnswer(lines),
  gaps: (_input, lines) => gapAnswer(lines),
};
const newScore = () => ({ tally: emptyTally(), words: 0, levels: [0, 0], cells: [0, 0, 0] });
const sets = {
  today: { label: "lines as recognised today", methods: ["layout", "tesseract", "gaps"], scores: {} },
  split: { label: "lines cut at column gaps, as the instant structure reads them", methods: ["layout"], scores: {} },
};
for (const set of Object.values(sets)) for (const m of set.methods) set.scores[m] = newScore();
let truthWordCount = 0;
const timing = { tesseract: [], step: [], perLine: [] };

rendered.forEach((page, n) => {
  const record = records[n];
  const variants = { today: record.lines, split: structure.splitAtGaps(record.lines, record) };
  const want = truthWords(page.truth);
  truthWordCount += want.length;
  for (const [name, lines] of Object.entries(variants)) {
    const set = sets[name];
    const ocr = plainLines(lines);
    const input = structure.ocrToLines(ocr);
    const expected = expectedBlocks(lines, page.truth, record.width, record.height);
    for (const method of set.methods) {
      const score = set.scores[method];
      const answer = methods[method](input, lines);
      // The same checks a model's answer passes; they throw on any word invented or lost.
      const blocks = structure.validateAnswer(input, JSON.stringify(answer));
      tallyBlocks(score.tally, answer.blocks, expected);
      tallyCells(answer.blocks, expected).forEach((n, k) => (score.cells[k] += n));
      score.words += editDistance(want, partWords(blocks));
      for (const block of answer.blocks) {
        if (block.type !== "heading") continue;
        const match = expected.find((e) => e.type === "heading" && e.lineIds.some((id) => block.lineIds.includes(id)));
        if (match) {
          score.levels[1]++;
          if (match.level === block.level) score.levels[0]++;
        }
      }
      if (args.verbose && method === "layout") {
        const show = (bs) =>
          bs.map((b) => `${b.type.slice(0, 2)}${b.level ?? ""}${b.ordered ? "o" : ""}:${b.lineIds.length}`).join(" ");
        console.log(`${page.name} ${name}\n  want ${show(expected)}\n  got  ${show(answer.blocks)}`);
      }
    }
    if (name === "today") {
      timing.tesseract.push(record.ms);
      const ms = timeStep(ocr);
      timing.step.push(ms);
      timing.perLine.push(ms / Math.max(1, lines.length));
    }
  }
});

const pct = (x) => `${(100 * x).toFixed(1)}`.padStart(5);
console.log(
  `Layout benchmark: ${rendered.length} "${args.mix}" pages (seed ${args.seed}), ${renderSeconds ? `rendered in ${renderSeconds.toFixed(0)} s, ` : "from the cache, "}` +
    `${records.reduce((n, r) => n + r.lines.length, 0)} recognised lines, ${truthWordCount} words`,
);
console.log(
  "Block P/R/F1 in %: a found block counts when it has the true block's type and shares at least half of their lines.",
);
console.log("Baselines: tesseract = one paragraph per Tesseract paragraph, gaps = paragraphs split at blank space.");
for (const set of Object.values(sets)) {
  console.log(`\n${set.label}`);
  console.log(`  ${"type".padEnd(10)} true ${set.methods.map((m) => `| ${m.padEnd(9)}   P     R     F1  found `).join("")}`);
  for (const type of Object.keys(emptyTally())) {
    const truth = set.scores.layout.tally[type].truth;
    if (truth === 0 && set.scores.layout.tally[type].predicted === 0) continue;
    const cells = set.methods.map((m) => {
      const t = set.scores[m].tally[type];
      const { precision, recall, f1 } = scores(t);
      return `|           ${pct(precision)} ${pct(recall)} ${pct(f1)} ${String(t.predicted).padStart(5)} `;
    });
    console.log(`  ${type.padEnd(10)} ${String(truth).padStart(4)} ${cells.join("")}`);
  }
  const words = set.methods.map((m) => `${m} ${pct(1 - set.scores[m].words / truthWordCount)} %`).join(", ");
  console.log(`  word accuracy (1 - word edit distance / true words): ${words}`);
  const [right, found] = set.scores.layout.levels;
  console.log(`  heading levels right (layout): ${right}/${found}`);
  const [cellsRight, cellsFound, cellsTrue] = set.scores.layout.cells;
  console.log(
    `  table cells (a true cell read as one line that is a cell of a found table): ` +
      `P ${pct(cellsRight / Math.max(1, cellsFound))}  R ${pct(cellsRight / Math.max(1, cellsTrue))} ` +
      `(${cellsTrue} true, ${cellsFound} found)`,
  );
}
const fmt = (v) => v.toFixed(2);
console.log(
  `\ntime per page: Tesseract (recognise) median ${fmt(median(timing.tesseract))} ms; ` +
    `instant step (number, lay out, render Markdown and rich) median ${fmt(median(timing.step))} ms, ` +
    `max ${fmt(Math.max(...timing.step))} ms (${fmt(1000 * median(timing.perLine))} µs per line)`,
);
