#!/usr/bin/env node
// How well the instant structure reads real recognition of pages it has never seen, against a
// plain copy (one paragraph per Tesseract paragraph), and what it costs beyond Tesseract.
// Prints figures; asserts nothing.
//
// Pages are generated at run time from the "measure" template mix (other fonts, sizes, widths
// and block weights than the "tune" mix the rules and the test fixtures were made from, and
// another seed), rendered by headless Chromium, recognised through the program's own code path
// (the ocr_lines helper: ocr::recognise, that is Tesseract and the TSV line builder), and
// scored against the blocks read from each page's DOM.
//
//   ./scripts/build.sh -DBUILD_TESTING=ON
//   node benchmarks/layout/layout_bench.mjs [--pages 36] [--seed 2026] [--mix measure] [--keep DIR] [--verbose]
//
// Two line sets are scored: the lines the program gets today, and the same recognition cut at
// wide word gaps (the proposed line-builder change, see evaluate.mjs), where table rows arrive
// as one line per cell.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { runnerImport } from "vite";
import { makePages, recognise, renderPages } from "./corpus.mjs";
import {
  baselineAnswer,
  editDistance,
  emptyTally,
  expectedBlocks,
  plainLines,
  scores,
  splitAtGaps,
  tallyBlocks,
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

const dir = args.keep ?? mkdtempSync(join(tmpdir(), "layout-bench-"));
const pages = makePages(args.mix, Number(args.seed), Number(args.pages));
const browser = await chromium.launch({ executablePath: args.chromium });
const started = Date.now();
const rendered = await renderPages(browser, pages, dir);
await browser.close();
const renderSeconds = (Date.now() - started) / 1000;
const records = recognise(args["ocr-lines"], rendered.map((page) => page.png));
if (args.keep === undefined) rmSync(dir, { recursive: true, force: true });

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

const sets = {
  today: { label: "lines as recognised today", tally: emptyTally(), baseline: emptyTally(), words: [0, 0, 0], levels: [0, 0] },
  split: { label: "lines cut at column gaps (proposed)", tally: emptyTally(), baseline: emptyTally(), words: [0, 0, 0], levels: [0, 0] },
};
const timing = { tesseract: [], step: [], perLine: [] };

rendered.forEach((page, n) => {
  const record = records[n];
  const variants = { today: record.lines, split: splitAtGaps(record) };
  const want = truthWords(page.truth);
  for (const [name, lines] of Object.entries(variants)) {
    const set = sets[name];
    const ocr = plainLines(lines);
    const input = structure.ocrToLines(ocr);
    const expected = expectedBlocks(lines, page.truth, record.width, record.height);
    const answer = structure.layoutAnswer(input);
    const blocks = structure.layoutBlocks(input);
    tallyBlocks(set.tally, answer.blocks, expected);
    const baseline = baselineAnswer(lines);
    tallyBlocks(set.baseline, baseline.blocks, expected);
    const baseBlocks = structure.validateAnswer(input, JSON.stringify(baseline));
    set.words[0] += want.length;
    set.words[1] += editDistance(want, partWords(blocks));
    set.words[2] += editDistance(want, partWords(baseBlocks));
    for (const block of answer.blocks) {
      if (block.type !== "heading") continue;
      const match = expected.find((e) => e.type === "heading" && e.lineIds.some((id) => block.lineIds.includes(id)));
      if (match) {
        set.levels[1]++;
        if (match.level === block.level) set.levels[0]++;
      }
    }
    if (args.verbose) {
      const show = (bs) => bs.map((b) => `${b.type[0]}${b.level ?? ""}${b.ordered ? "o" : ""}:${b.lineIds.length}`).join(" ");
      console.log(`${page.name} ${name}\n  want ${show(expected)}\n  got  ${show(answer.blocks)}`);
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
  `Layout benchmark: ${rendered.length} "${args.mix}" pages (seed ${args.seed}), rendered in ${renderSeconds.toFixed(0)} s, ` +
    `${records.reduce((n, r) => n + r.lines.length, 0)} recognised lines`,
);
for (const set of Object.values(sets)) {
  console.log(`\n${set.label}`);
  console.log("  type        layout  P     R     F1   | baseline P   R     F1   | blocks true/found");
  for (const type of Object.keys(set.tally)) {
    const mine = scores(set.tally[type]);
    const base = scores(set.baseline[type]);
    const t = set.tally[type];
    if (t.truth === 0 && t.predicted === 0) continue;
    console.log(
      `  ${type.padEnd(10)}  ${pct(mine.precision)} ${pct(mine.recall)} ${pct(mine.f1)} |  ${pct(base.precision)} ${pct(base.recall)} ${pct(base.f1)} | ${t.truth}/${t.predicted}`,
    );
  }
  const [total, mine, base] = set.words;
  console.log(`  word accuracy: layout ${pct(1 - mine / total)} %, baseline ${pct(1 - base / total)} % (${total} words)`);
  console.log(`  heading levels right: ${set.levels[0]}/${set.levels[1]}`);
}
const fmt = (v) => v.toFixed(2);
console.log(
  `\ntime per page: Tesseract (recognise) median ${fmt(median(timing.tesseract))} ms; ` +
    `instant step (number, lay out, render Markdown and rich) median ${fmt(median(timing.step))} ms, ` +
    `max ${fmt(Math.max(...timing.step))} ms (${fmt(1000 * median(timing.perLine))} µs per line)`,
);
