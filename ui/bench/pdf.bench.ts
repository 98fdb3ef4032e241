// Reading a long text PDF, in pages per second: the PDF reader in Node (pdf.js's
// Node build) and inside the built page in headless Chromium (the page's own
// pdf.js and worker), side by side with pdftotext on the same file in the same
// run. The PDF is made here: report.md repeated and printed by LibreOffice when
// pandoc and LibreOffice are installed, else by the tests' small PDF writer.
// Run: npx vitest bench --run ui/bench/pdf.bench.ts

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, bench, describe } from "vitest";
import { readPdf } from "../import/pdf";
import { nodePdf } from "../import/testing/pdf-node";
import { writePdf } from "../import/testing/pdf-writer";
import { servePages, type PageServer } from "../../tests/screens/page-server";
import { openPdfPage, type PdfPage } from "../../tests/screens/pdf-page";

const COPIES = 100;
const ROUNDS = 3;
const folder = mkdtempSync(join(tmpdir(), "lumiscribe-pdf-bench-"));

const has = (program: string, ...args: string[]) => spawnSync(program, args, { stdio: "ignore" }).status === 0;

/** A long PDF and who made it. */
function makePdf(): { path: string; maker: string } {
  const path = join(folder, "long.pdf");
  if (has("pandoc", "--version") && has("soffice", "--version")) {
    const markdown = readFileSync("tests/fixtures/documents/report.md", "utf8");
    writeFileSync(join(folder, "long.md"), Array(COPIES).fill(markdown).join("\n\n"));
    const odt = spawnSync("pandoc", [join(folder, "long.md"), "-o", join(folder, "long.odt")]);
    const profile = `-env:UserInstallation=file://${folder}/profile`;
    const pdf = spawnSync("soffice", [
      profile,
      "--headless",
      "--convert-to",
      "pdf",
      "--outdir",
      folder,
      join(folder, "long.odt"),
    ]);
    if (odt.status === 0 && pdf.status === 0 && existsSync(path)) return { path, maker: "LibreOffice" };
  }
  const pages = Array.from({ length: 2 * COPIES }, (_, p) => ({
    texts: Array.from({ length: 45 }, (_, l) => ({
      x: 72,
      y: 740 - 15 * l,
      size: 11,
      text: `Page ${p + 1}, line ${l + 1}: the results were significantly better than planned this year.`,
    })),
  }));
  writeFileSync(path, writePdf(pages));
  return { path, maker: "the test PDF writer" };
}

function best(times: number[]): number {
  return Math.min(...times);
}

function pdftotextSeconds(path: string): number | null {
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const started = performance.now();
    const run = spawnSync("pdftotext", [path, join(folder, "out.txt")], { stdio: "ignore" });
    if (run.error || run.status !== 0) return null;
    times.push((performance.now() - started) / 1000);
  }
  return best(times);
}

async function nodeSeconds(bytes: Uint8Array): Promise<{ pages: number; seconds: number }> {
  let pages = 0;
  const times: number[] = [];
  for (let i = 0; i <= ROUNDS; i++) {
    const started = performance.now();
    pages = (await readPdf(bytes, { ocr: null, engine: nodePdf })).pages.length;
    // The first round loads and compiles pdf.js.
    if (i > 0) times.push((performance.now() - started) / 1000);
  }
  return { pages, seconds: best(times) };
}

const { path, maker } = makePdf();
const bytes = new Uint8Array(readFileSync(path));
let server: PageServer | null = null;
let pdfPage: PdfPage | null = null;

async function measure(): Promise<void> {
  const theirs = pdftotextSeconds(path);
  const node = await nodeSeconds(bytes);
  let chromium: number | null = null;
  if (existsSync("/usr/bin/chromium")) {
    server = await servePages();
    pdfPage = await openPdfPage(server.url);
    await pdfPage.time(bytes);
    const times: number[] = [];
    for (let i = 0; i < ROUNDS; i++) times.push((await pdfPage.time(bytes)).seconds);
    chromium = best(times);
  }
  const row = (where: string, seconds: number | null) =>
    [
      where.padEnd(26),
      seconds === null ? "-".padStart(9) : `${seconds.toFixed(3)} s`.padStart(9),
      seconds === null ? "-".padStart(10) : (node.pages / seconds).toFixed(1).padStart(10),
      seconds === null || theirs === null ? "-".padStart(8) : (seconds / theirs).toFixed(1).padStart(8),
    ].join("  ");
  console.log(
    [
      "",
      `${node.pages} pages (${(bytes.length / 1024 / 1024).toFixed(1)} MB) made by ${maker}, best of ${ROUNDS}`,
      "                               time  pages / s  × pdftotext",
      row("readPdf in Node", node.seconds),
      row("readPdf in Chromium's page", chromium),
      row("pdftotext", theirs),
      theirs === null ? "pdftotext is not installed (poppler-utils): its side is skipped." : "",
    ].join("\n"),
  );
}

await measure();

describe("read a long text PDF", () => {
  afterAll(async () => {
    await pdfPage?.close();
    await server?.close();
    rmSync(folder, { recursive: true, force: true });
  });

  bench("readPdf in Node", async () => void (await readPdf(bytes, { ocr: null, engine: nodePdf })), {
    iterations: 3,
    time: 0,
  });
});
