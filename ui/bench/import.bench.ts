// Import of a 200-page document (about 100,000 words), Word and RTF, in
// headless Chromium (whose DOMParser, like WebKit's, is libxml2), side by side
// with pandoc turning the same file into plain text. The documents are made
// here by repeating the body of the committed pandoc fixtures. Prints each
// import's time, the ratio to pandoc, and the page's peak memory (the renderer
// process's resident high-water mark) during the import.
// Run: npx vitest bench --run ui/bench/import.bench.ts

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strFromU8, strToU8, unzipSync, zipSync } from "fflate";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, bench, describe } from "vitest";
import type * as importModule from "../import/index";
import { fixtureBytes } from "../import/testing/summary";
import { countWords } from "../structure/text";

type ImportModule = typeof importModule;

const TARGET_WORDS = 100_000;
const CHROMIUM = "/usr/bin/chromium";
const MB = 1024 * 1024;

function makeDocx(): Uint8Array {
  const parts = unzipSync(fixtureBytes("sample.docx"));
  const xml = strFromU8(parts["word/document.xml"]);
  const start = xml.indexOf("<w:body>") + "<w:body>".length;
  const end = xml.lastIndexOf("<w:sectPr");
  const body = xml.slice(start, end);
  const copies = Math.ceil(TARGET_WORDS / countWords(body.replace(/<[^>]+>/g, " ")));
  parts["word/document.xml"] = strToU8(xml.slice(0, start) + body.repeat(copies) + xml.slice(end));
  return zipSync(parts);
}

function makeRtf(): Uint8Array {
  const rtf = strFromU8(fixtureBytes("sample.rtf"), true);
  const start = rtf.indexOf("\\hyphauto") + "\\hyphauto".length;
  const end = rtf.lastIndexOf("}");
  const body = rtf.slice(start, end);
  const copies = Math.ceil(TARGET_WORDS / countWords(body.replace(/\\[a-z]+-?\d* ?|[{}]/g, " ")));
  return strToU8(rtf.slice(0, start) + body.repeat(copies) + rtf.slice(end), true);
}

/** The import code as one script for the page, exposing `lumiscribeImport`. */
async function bundle(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: "ui/import/index.ts", formats: ["iife"], name: "lumiscribeImport", fileName: "import" },
    },
  });
  const results = Array.isArray(output) ? output : [output];
  for (const result of results) {
    if ("output" in result) {
      const chunk = result.output.find((item) => item.type === "chunk");
      if (chunk && chunk.type === "chunk") return chunk.code;
    }
  }
  throw new Error("no bundle was built");
}

/** Renderer processes below a process, found through /proc. */
function renderers(ancestor: number): number[] {
  const parents = new Map<number, number>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // The process ended while we looked.
    }
  }
  const below = (pid: number): boolean => {
    for (let parent = parents.get(pid); parent !== undefined && parent > 1; parent = parents.get(parent)) {
      if (parent === ancestor) return true;
    }
    return false;
  };
  return [...parents.keys()].filter((pid) => {
    if (!below(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer");
    } catch {
      return false;
    }
  });
}

function statusKb(pid: number, field: string): number {
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return match ? Number(match[1]) * 1024 : 0;
}

interface Measure {
  seconds: number;
  blocks: number;
  rss: number;
  peak: number;
}

async function importInPage(page: Page, pids: number[], name: string): Promise<Measure> {
  // Writing 5 to clear_refs resets a process's resident high-water mark to its current size.
  for (const pid of pids) writeFileSync(`/proc/${pid}/clear_refs`, "5");
  const before = new Map(pids.map((pid) => [pid, statusKb(pid, "VmRSS")]));
  const outcome = await page.evaluate(async (fileName) => {
    const page = window as unknown as {
      bytes: Uint8Array;
      lumiscribeImport: ImportModule;
    };
    const started = performance.now();
    const document = await page.lumiscribeImport.readDocument(fileName, page.bytes);
    const seconds = (performance.now() - started) / 1000;
    const blocks = document.pages
      .flatMap((p) => p.segments)
      .reduce((n, s) => n + (s.type === "lines" ? s.lines.length : s.blocks.length), 0);
    return { seconds, blocks };
  }, name);
  const grown = pids
    .map((pid) => ({ rss: before.get(pid) ?? 0, peak: statusKb(pid, "VmHWM") }))
    .sort((a, b) => b.peak - b.rss - (a.peak - a.rss))[0];
  return { ...outcome, ...grown };
}

function pandocSeconds(path: string): number | null {
  const started = performance.now();
  const run = spawnSync("pandoc", [path, "-t", "plain", "-o", "/dev/null"], { stdio: "ignore" });
  if (run.error || run.status !== 0) return null;
  return (performance.now() - started) / 1000;
}

const documents: Record<string, Uint8Array> = { docx: makeDocx(), rtf: makeRtf() };
const folder = mkdtempSync(join(tmpdir(), "lumiscribe-import-bench-"));
let browser: Browser | null = null;
let page: Page | null = null;
let pids: number[] = [];

async function load(kind: string): Promise<void> {
  if (!page) return;
  await page.evaluate((base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    (window as unknown as { bytes: Uint8Array }).bytes = bytes;
  }, Buffer.from(documents[kind]).toString("base64"));
}

async function measure(): Promise<void> {
  if (!existsSync(CHROMIUM)) {
    console.log(`${CHROMIUM} is not installed: the import benchmark is skipped.`);
    return;
  }
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-sync"],
  });
  page = await browser.newPage();
  await page.addScriptTag({ content: await bundle() });
  // Playwright starts Chromium as a child of this process.
  pids = renderers(process.pid);
  const hasPandoc = spawnSync("pandoc", ["--version"], { stdio: "ignore" }).status === 0;
  const rows = ["kind      size    items     import     pandoc     ratio   page memory (peak, rise)"];
  for (const kind of Object.keys(documents)) {
    const path = join(folder, `big.${kind}`);
    writeFileSync(path, documents[kind]);
    await load(kind);
    await importInPage(page, pids, `big.${kind}`); // warm-up: the first call compiles the code
    const ours = await importInPage(page, pids, `big.${kind}`);
    const theirs = hasPandoc ? pandocSeconds(path) : null;
    rows.push(
      [
        kind.padEnd(5),
        `${(documents[kind].length / MB).toFixed(1)} MB`.padStart(7),
        String(ours.blocks).padStart(7),
        `${ours.seconds.toFixed(3)} s`.padStart(9),
        (theirs === null ? "-" : `${theirs.toFixed(3)} s`).padStart(9),
        (theirs === null ? "-" : (ours.seconds / theirs).toFixed(2)).padStart(8),
        `  ${(ours.peak / MB).toFixed(0)} MB, +${((ours.peak - ours.rss) / MB).toFixed(0)} MB`,
      ].join("  "),
    );
  }
  console.log(
    `\n200 pages, about ${TARGET_WORDS.toLocaleString("en")} words, in headless Chromium\n${rows.join("\n")}`,
  );
  if (!hasPandoc) console.log("pandoc is not installed: its side of the comparison is skipped.");
}

await measure();

describe("import a 200-page document", () => {
  afterAll(async () => {
    await browser?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  for (const kind of Object.keys(documents)) {
    bench(
      kind,
      async () => {
        if (!page) return;
        await load(kind);
        await page.evaluate(async (name) => {
          const page = window as unknown as { bytes: Uint8Array; lumiscribeImport: ImportModule };
          await page.lumiscribeImport.readDocument(name, page.bytes);
        }, `big.${kind}`);
      },
      { iterations: 5, time: 0 },
    );
  }
});
