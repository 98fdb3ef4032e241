#!/usr/bin/env node
// Writes ui/structure/fixtures/layout-pages.json: the recognised lines of a few small pages, each
// showing one thing the layout reader must get right, with the blocks their DOM says they hold.
// The pages are rendered by headless Chromium and recognised through the program's own code path
// (the ocr_lines helper built with the benchmarks), so the tests see what a capture sees.
//
//   ./scripts/build.sh -DBUILD_TESTING=ON
//   node benchmarks/layout/make_fixtures.mjs
//
// Each page is stored twice: "lines" as recognition gives them, and "cells" as the instant
// structure cuts them at column gaps (ui/structure/cells.ts), where table cells are lines of their own.
// These hand-written pages are apart from the generated pages the benchmark measures.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { runnerImport } from "vite";
import { recognise, renderPages, writeJson } from "./corpus.mjs";
import { expectedBlocks, plainLines } from "./evaluate.mjs";

const root = new URL("../..", import.meta.url).pathname;
const { values: args } = parseArgs({
  options: {
    "ocr-lines": { type: "string", default: join(root, "build/benchmarks/layout/ocr_lines") },
    chromium: { type: "string", default: "/usr/bin/chromium" },
    out: { type: "string", default: join(root, "ui/structure/fixtures/layout-pages.json") },
  },
});

const { module: cells } = await runnerImport(join(root, "ui/structure/cells.ts"), {
  configFile: false,
  logLevel: "error",
});

const STYLE = `body { font-family: "DejaVu Sans"; font-size: 16px; width: 640px; margin: 16px 24px; }
pre { font-family: "DejaVu Sans Mono"; background: #f4f4f4; padding: 8px; }
table { border-collapse: collapse; margin: 1em 0; }
th { text-align: left; }
td, th { padding: 3px 28px 3px 0; }
caption { caption-side: bottom; font-size: 0.85em; font-style: italic; text-align: left; padding-top: 4px; }`;

// Lets the browser break every longer word at a line end, as pages set with hyphenation do.
function hyphenable(text) {
  return text.replace(/[A-Za-z]{6,}/g, (word) => `${word.slice(0, 3)}&shy;${word.slice(3)}`);
}

// What each page shows, in the words of the test that uses it.
const PAGES = {
  article: `<h1>Release planning</h1>
<p style="width: 520px">${hyphenable("We agreed to ship the new importer on Friday, after the last review of its error messages and its documentation, which the support team asked for twice.")}</p>
<h2>Open questions</h2>
<p>Nobody has measured the start time on older laptops yet.</p>
<h3>Owners</h3>
<p>Ada takes the measurements and Grace writes them up.</p>`,
  lists: `<p>Before the release:</p>
<ul><li>Write the changelog</li><li>Tag the release<ul><li>Sign the tag</li><li>Push it</li></ul></li><li>Announce it</li></ul>
<p>After the release:</p>
<ol><li>Watch the error reports</li><li>Answer the mail</li><li>Plan the next one</li></ol>`,
  table: `<h3>Who does what</h3>
<table><tr><th>Task</th><th>Owner</th><th>Due</th></tr>
<tr><td>Changelog</td><td>Ada</td><td>3 May</td></tr>
<tr><td>Release notes</td><td>Grace</td><td>5 May</td></tr>
<tr><td>Announcement</td><td>Linus</td><td>9 May</td></tr>
<caption>Table 2: Release tasks</caption></table>
<p>Everyone reports back on Monday.</p>`,
  code: `<p>Install it and run the tests with:</p>
<pre>npm ci
npm test</pre>
<p>The build step compiles every module:</p>
<pre>function build(modules) {
  for (const module of modules) {
    compile(module);
  }
  return modules.length;
}</pre>
<p>It prints the number of modules it compiled.</p>`,
  tight: `<style>p { margin: 0; }</style>
<p>The first paragraph runs over two lines of text so that its last line ends well before the right edge.</p>
<p>A second paragraph follows at once, with no space between the two, as many chat windows set them.</p>`,
};

const pages = Object.entries(PAGES).map(([name, body]) => ({
  name,
  html: `<!doctype html><html lang="en"><head><meta charset="utf-8"><style>${STYLE}</style></head><body>${body}</body></html>`,
  scale: 2,
  width: 688,
}));

const dir = mkdtempSync(join(tmpdir(), "layout-fixtures-"));
const browser = await chromium.launch({ executablePath: args.chromium });
const rendered = await renderPages(browser, pages, dir);
await browser.close();
const records = recognise(
  args["ocr-lines"],
  rendered.map((page) => page.png),
);
rmSync(dir, { recursive: true, force: true });

// The blocks the DOM says the lines form; a table's rows are the lines inside each of its rows.
function expected(lines, page, record) {
  return expectedBlocks(lines, page.truth, record.width, record.height).map(({ cells: _, ...block }) => block);
}

const fixtures = rendered.map((page, n) => {
  const record = records[n];
  const cut = cells.splitAtGaps(record.lines, record);
  return {
    name: page.name,
    lines: plainLines(record.lines),
    expected: expected(record.lines, page, record),
    cells: plainLines(cut),
    expectedCells: expected(cut, page, record),
  };
});
writeJson(args.out, fixtures);
console.log(`wrote ${fixtures.length} pages to ${args.out}`);
