// Generated test pages for the layout reader: seeded HTML documents with headings, paragraphs,
// (nested) lists, tables and code, rendered by headless Chromium, with the block structure read
// back from the DOM as ground truth. Shared by the benchmark and the fixture maker.

import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/** Small deterministic generator (mulberry32): the same seed always gives the same pages. */
export function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (min, max) => min + Math.floor(next() * (max - min + 1));
  const pick = (items) => items[Math.floor(next() * items.length)];
  const chance = (p) => next() < p;
  const weighted = (table) => {
    const total = Object.values(table).reduce((a, b) => a + b, 0);
    let roll = next() * total;
    for (const [key, weight] of Object.entries(table)) {
      roll -= weight;
      if (roll < 0) return key;
    }
    return Object.keys(table)[0];
  };
  return { next, int, pick, chance, weighted };
}

const WORDS = (
  "the of and to in is that it was for on are as with his they at be this from have or by one had " +
  "not but what all were when we there can an your which their said if do will each about how up out " +
  "them then she many some so these would other into has more her two like him see time could no make " +
  "than first been its who now people my made over did down only way find use may water long little " +
  "very after words called just where most know get through back much before go good new write our " +
  "used me man too any day same right look think also around another came come work three word must " +
  "because does part even place well such here take why things help put years different away again " +
  "off went old number great tell men say small every found still between name should home big give " +
  "air line set own under read last never us left end along while might next sound below saw something " +
  "thought both few those always looked show large often together asked house world going want school " +
  "important until form food keep children feet land side without boy once animals life enough took " +
  "sometimes four head above kind began almost live page got earth need far hand high year mother light " +
  "parts country father let night following picture being study second eyes soon times story boys since " +
  "white days paper hard near sentence better best across during today others however sure means knew " +
  "try told young miles sun ways thing whole hear example heard several change answer room sea against top " +
  "turned learn point city play toward five using himself usually"
).split(" ");

const LONG_WORDS = (
  "configuration documentation performance agreement department information development understanding " +
  "management architecture organisation measurement international responsibility communication " +
  "requirements implementation recommendation neighbourhood environmental transportation professional " +
  "independently administration accommodation approximately collaboration"
).split(" ");

const NAMES = "Ada Grace Alan Linus Barbara Ken Dennis Margaret Edsger Frances Donald Radia Tim Hedy".split(" ");
const MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split(" ");

function capitalise(word) {
  return word[0].toUpperCase() + word.slice(1);
}

// Breaks a long word with a soft hyphen so the browser can hyphenate it at a line end.
function softHyphenate(word) {
  const at = Math.max(3, Math.floor(word.length / 2));
  return `${word.slice(0, at)}\u00ad${word.slice(at)}`;
}

function words(r, min, max, longShare = 0.08) {
  const out = [];
  const count = r.int(min, max);
  for (let i = 0; i < count; i++) out.push(r.chance(longShare) ? softHyphenate(r.pick(LONG_WORDS)) : r.pick(WORDS));
  return out;
}

function sentence(r) {
  const parts = words(r, 6, 16);
  if (r.chance(0.25)) parts.splice(r.int(2, parts.length - 1), 0, `${r.int(2, 480)}`);
  const text = parts.join(" ");
  return capitalise(text) + (r.chance(0.15) ? "?" : ".");
}

function title(r) {
  return capitalise(words(r, 2, 5, 0.15).join(" ").replace(/\u00ad/g, ""));
}

function escapeHtml(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function cellText(r, column) {
  switch (column % 4) {
    case 0:
      return capitalise(words(r, 1, 2, 0).join(" "));
    case 1:
      return r.pick(NAMES);
    case 2:
      return `${r.int(1, 28)} ${r.pick(MONTHS)}`;
    default:
      return r.chance(0.5) ? `${r.int(1, 999)}` : `${r.int(1, 99)}.${r.int(0, 9)}%`;
  }
}

const CODE_SHAPES = [
  (r, n) => [`function ${n}(a, b) {`, `  const total = a + b;`, `  return total * ${r.int(2, 9)};`, `}`],
  (r, n) => [`def ${n}(items):`, `    result = []`, `    for item in items:`, `        result.append(item)`, `    return result`],
  (r, n) => [`if (${n}.length > ${r.int(1, 9)}) {`, `  console.log("${r.pick(WORDS)}");`, `} else {`, `  ${n}.push(0);`, `}`],
  (r, n) => [`const ${n} = {`, `  name: "${r.pick(NAMES)}",`, `  size: ${r.int(1, 99)},`, `};`],
  (r, n) => [`$ npm run ${r.pick(["build", "test", "lint"])}`, `$ git commit -m "${r.pick(WORDS)}"`],
  (r, n) => [`for (let i = 0; i < ${r.int(3, 20)}; i++) {`, `  ${n}[i] = i * i;`, `}`],
  (r, n) => [`SELECT name, size FROM ${n}`, `  WHERE size > ${r.int(1, 50)}`, `  ORDER BY name;`],
];

function codeLines(r) {
  const name = `${r.pick(WORDS)}${capitalise(r.pick(WORDS))}`;
  const lines = r.pick(CODE_SHAPES)(r, name);
  if (r.chance(0.3)) lines.push(...r.pick(CODE_SHAPES)(r, name));
  return lines;
}

function listHtml(r, ordered, depth, style) {
  const tag = ordered ? "ol" : "ul";
  const items = [];
  const count = r.int(2, depth === 0 ? 5 : 3);
  for (let i = 0; i < count; i++) {
    let item = escapeHtml(capitalise(words(r, 2, style.longItems ? 14 : 7).join(" ")));
    if (depth < 2 && r.chance(style.nesting)) item += listHtml(r, r.chance(0.3) ? !ordered : ordered, depth + 1, style);
    items.push(`<li>${item}</li>`);
  }
  return `<${tag}>${items.join("")}</${tag}>`;
}

function tableHtml(r, style) {
  const columns = r.int(2, 5);
  const rows = r.int(2, 6);
  const head = [];
  for (let c = 0; c < columns; c++) head.push(`<th>${escapeHtml(title(r).split(" ").slice(0, 2).join(" "))}</th>`);
  const body = [];
  for (let i = 0; i < rows; i++) {
    const cells = [];
    for (let c = 0; c < columns; c++) cells.push(`<td>${escapeHtml(cellText(r, c))}</td>`);
    body.push(`<tr>${cells.join("")}</tr>`);
  }
  const caption = r.chance(style.captions) ? `<caption>Table ${r.int(1, 9)}: ${escapeHtml(title(r))}</caption>` : "";
  return `<table class="${r.pick(style.tableKinds)}">${caption}<tr>${head.join("")}</tr>${body.join("")}</table>`;
}

function blockHtml(r, kind, style) {
  switch (kind) {
    case "h1":
    case "h2":
    case "h3":
      return `<${kind}>${escapeHtml(title(r))}</${kind}>`;
    case "paragraph": {
      const count = r.int(1, 4);
      const text = Array.from({ length: count }, () => sentence(r)).join(" ");
      return `<p>${escapeHtml(text)}</p>`;
    }
    case "ul":
    case "ol":
      return listHtml(r, kind === "ol", 0, style);
    case "table":
      return tableHtml(r, style);
    case "code":
      return `<pre><code>${escapeHtml(codeLines(r).join("\n"))}</code></pre>`;
    default:
      throw new Error(`unknown block kind ${kind}`);
  }
}

// Table looks: ruled grid, open with wide padding, zebra rows.
const TABLE_CSS = `
table { border-collapse: collapse; margin: 1em 0; }
caption { caption-side: bottom; font-size: 0.85em; font-style: italic; padding-top: 4px; text-align: left; }
th { text-align: left; }
table.grid td, table.grid th { border: 1px solid #888; padding: 4px 10px; }
table.open td, table.open th { padding: 3px 28px 3px 0; }
table.zebra td, table.zebra th { padding: 6px 16px; }
table.zebra tr:nth-child(even) { background: #eef1f5; }
table.zebra th { border-bottom: 2px solid #333; }
pre { background: #f4f4f4; padding: 8px; }`;

/**
 * A template mix: which fonts, sizes and widths pages use, and how likely each kind of block
 * follows another. The tuning pages and the measured pages use different mixes.
 */
export const MIXES = {
  tune: {
    fonts: ["DejaVu Sans", "DejaVu Serif"],
    sizes: [14, 16, 18],
    widths: [620, 760, 900],
    scales: [1, 1, 2],
    lineHeights: ["normal", "1.4"],
    blocks: { paragraph: 5, h2: 2, h3: 1, ul: 2, ol: 1, table: 1.5, code: 1.2 },
    style: { nesting: 0.3, longItems: false, captions: 0.2, tableKinds: ["grid", "open", "zebra"] },
  },
  measure: {
    fonts: ["DejaVu Sans", "DejaVu Serif", "DejaVu Sans Condensed", "DejaVu Serif Condensed"],
    sizes: [13, 15, 17, 20],
    widths: [560, 700, 840, 1000],
    scales: [1, 2],
    lineHeights: ["normal", "1.3", "1.6"],
    blocks: { paragraph: 4, h2: 2, h3: 1.5, ul: 2, ol: 1.5, table: 2, code: 1 },
    style: { nesting: 0.4, longItems: true, captions: 0.3, tableKinds: ["grid", "open", "zebra"] },
  },
};

/** `count` pages of the mix, each {name, html, scale, width}. */
export function makePages(mixName, seed, count) {
  const mix = MIXES[mixName];
  const r = randomSource(seed);
  const pages = [];
  for (let n = 0; n < count; n++) {
    const font = r.pick(mix.fonts);
    const size = r.pick(mix.sizes);
    const width = r.pick(mix.widths);
    const scale = r.pick(mix.scales);
    const lineHeight = r.pick(mix.lineHeights);
    const blocks = [];
    if (r.chance(0.8)) blocks.push(blockHtml(r, "h1", mix.style));
    const length = r.int(4, 9);
    let previous = "h1";
    for (let i = 0; i < length; i++) {
      let kind = r.weighted(mix.blocks);
      // Two headings in a row, or a page ending on one, reads like no document.
      while ((kind.startsWith("h") && previous.startsWith("h")) || (kind.startsWith("h") && i === length - 1)) {
        kind = r.weighted(mix.blocks);
      }
      blocks.push(blockHtml(r, kind, mix.style));
      previous = kind;
    }
    const css =
      `body { font-family: "${font}"; font-size: ${size}px; line-height: ${lineHeight}; width: ${width}px; ` +
      `margin: 16px 24px; color: #111; background: #fff; }` +
      `pre, code { font-family: "DejaVu Sans Mono"; }` +
      TABLE_CSS;
    const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><style>${css}</style></head><body>${blocks.join("\n")}</body></html>`;
    pages.push({ name: `${mixName}-${seed}-${n}`, html, scale, width: width + 48 });
  }
  return pages;
}

// Runs in the page: every block element with its type and its box in CSS pixels. Lists count
// once (nested lists belong to their outer list); tables carry their cells row by row.
function readBlocks() {
  const rect = (el) => {
    const b = el.getBoundingClientRect();
    return { x: b.left, y: b.top, w: b.width, h: b.height };
  };
  const text = (el) => el.innerText.replace(/\u00ad/g, "");
  const out = [];
  for (const el of document.body.querySelectorAll("h1, h2, h3, p, ul, ol, table, pre, caption")) {
    const tag = el.tagName.toLowerCase();
    if ((tag === "ul" || tag === "ol") && el.parentElement.closest("ul, ol")) continue;
    if (tag === "h1" || tag === "h2" || tag === "h3") {
      out.push({ type: "heading", level: Number(tag[1]), box: rect(el), text: text(el) });
    } else if (tag === "p") {
      out.push({ type: "paragraph", box: rect(el), text: text(el) });
    } else if (tag === "ul" || tag === "ol") {
      out.push({ type: "list", ordered: tag === "ol", box: rect(el), text: text(el) });
    } else if (tag === "pre") {
      out.push({ type: "code", box: rect(el), text: text(el) });
    } else if (tag === "caption") {
      out.push({ type: "caption", box: rect(el), text: text(el) });
    } else {
      const rows = [...el.rows].map((row) => [...row.cells].map((cell) => ({ box: rect(cell), text: text(cell) })));
      // A table's own box includes its caption; the rows alone are the table.
      const cells = rows.flat().map((cell) => cell.box);
      const left = Math.min(...cells.map((b) => b.x));
      const top = Math.min(...cells.map((b) => b.y));
      const right = Math.max(...cells.map((b) => b.x + b.w));
      const bottom = Math.max(...cells.map((b) => b.y + b.h));
      out.push({
        type: "table",
        box: { x: left, y: top, w: right - left, h: bottom - top },
        text: rows.map((row) => row.map((cell) => cell.text).join("\t")).join("\n"),
        rows,
      });
    }
  }
  return out;
}

/**
 * Renders each page to `dir/<name>.png` (full page, at its device scale) and returns the
 * pages with their ground-truth blocks, boxes in image pixels.
 */
export async function renderPages(browser, pages, dir) {
  mkdirSync(dir, { recursive: true });
  const out = [];
  for (const page of pages) {
    const context = await browser.newContext({
      viewport: { width: page.width, height: 400 },
      deviceScaleFactor: page.scale,
    });
    const tab = await context.newPage();
    await tab.setContent(page.html);
    const png = join(dir, `${page.name}.png`);
    await tab.screenshot({ path: png, fullPage: true });
    const truth = await tab.evaluate(readBlocks);
    await context.close();
    const scaleBox = (b) => ({ x: b.x * page.scale, y: b.y * page.scale, w: b.w * page.scale, h: b.h * page.scale });
    for (const block of truth) {
      block.box = scaleBox(block.box);
      if (block.rows) for (const row of block.rows) for (const cell of row) cell.box = scaleBox(cell.box);
    }
    out.push({ ...page, png, truth });
  }
  return out;
}

/**
 * Recognises the PNG files with the program's own code path (the ocr_lines helper built with the
 * benchmarks) and returns one record per file: width, height, ms and lines with word boxes.
 */
export function recognise(ocrLines, files) {
  const tee = new URL("./tesseract-tee.sh", import.meta.url).pathname;
  const run = spawnSync(ocrLines, [tee, ...files], { encoding: "utf8", maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`ocr_lines failed: ${run.stderr || run.error}`);
  return run.stdout
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line));
}

export function writeJson(path, value) {
  writeFileSync(path, JSON.stringify(value, null, 1) + "\n");
}
