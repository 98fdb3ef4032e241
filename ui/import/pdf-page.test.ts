// The PDF reader inside the built page, in headless Chromium under the app's
// content security policy: pdf.js and its worker load from the page's own
// origin, fonts come from the data folders the build copies, and pages are
// drawn on a real canvas. The Node reader gives the expected lines.

import { spawnSync } from "node:child_process";
import { readdirSync } from "node:fs";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CONTENT_SECURITY_POLICY, servePage, type PageServer } from "../test-support/page-server";
import type { ReaderResult } from "./document";
import { readPdf } from "./pdf";
import { nodePdf } from "./testing/pdf-node";
import { writePdf } from "./testing/pdf-writer";
import { fixtureBytes } from "./testing/summary";

let server: PageServer;
let browser: Browser;
let page: Page;
const messages: string[] = [];

beforeAll(async () => {
  server = await servePage();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-sync"],
  });
  page = await browser.newPage();
  page.on("console", (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => messages.push(`pageerror: ${error.message}`));
  // An empty page of the app's origin, under its policy; index.html would start the app.
  const origin = new URL(server.url).origin;
  await page.route(`${origin}/blank.html`, (route) =>
    route.fulfill({
      contentType: "text/html",
      headers: { "Content-Security-Policy": CONTENT_SECURITY_POLICY },
      body: "<!doctype html><title>blank</title>",
    }),
  );
  await page.exposeFunction("recognise", (base64: string) => tesseract(Buffer.from(base64, "base64")));
  await page.goto(`${origin}/blank.html`);
  await page.evaluate(() =>
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`blocked ${event.blockedURI} by ${event.violatedDirective}`),
    ),
  );
}, 90_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function tesseract(png: Buffer) {
  const run = spawnSync("tesseract", ["stdin", "stdout"], {
    input: png,
    env: { ...process.env, OMP_THREAD_LIMIT: "1" },
    encoding: "utf8",
  });
  return run.stdout
    .split("\n")
    .filter((text) => text.trim() !== "")
    .map((text) => ({ text, box: { x: 0, y: 0, w: 1, h: 0.01 }, confidence: 0.9 }));
}

// Kept as text: the test runner would rewrite a dynamic import written as code.
const READ_IN_PAGE = `async ({ module, base64, withOcr }) => {
  const { readPdf } = await import(module);
  const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
  const ocr = async (png) => window.recognise(btoa(Array.from(png, (b) => String.fromCharCode(b)).join("")));
  try {
    return await readPdf(bytes, { ocr: withOcr ? ocr : null });
  } catch (error) {
    return { name: error.name, code: error.code, message: error.message };
  }
}`;

/** Reads the bytes with the reader of the built page; answers the result or the error's name, code and message. */
function readInPage(bytes: Uint8Array, withOcr = false): Promise<unknown> {
  const entry = readdirSync(`${server.dir}/assets`).find((file) => /^import-.*\.js$/.test(file));
  const args = { module: `./assets/${entry}`, base64: Buffer.from(bytes).toString("base64"), withOcr };
  return page.evaluate(`(${READ_IN_PAGE})(${JSON.stringify(args)})`);
}

const texts = (result: ReaderResult) =>
  result.pages.map((p) => p.segments.flatMap((s) => (s.type === "lines" ? s.lines.map((line) => line.text) : [])));

describe("the PDF reader in the built page", () => {
  it("reads a LibreOffice PDF with a real worker, as the Node reader does", async () => {
    const bytes = fixtureBytes("report.pdf");
    const inPage = (await readInPage(bytes)) as ReaderResult;
    const inNode = await readPdf(bytes, { ocr: null, engine: nodePdf });
    expect(texts(inPage)).toEqual(texts(inNode));
    expect(inPage.pages.map((p) => p.label)).toEqual(["Page 1", "Page 2"]);
    expect(messages.filter((text) => /fake worker|blocked|error/i.test(text))).toEqual([]);
  });

  it("draws text in the standard fonts served by the app, for recognition", async () => {
    const bytes = writePdf([{ texts: [{ x: 72, y: 700, size: 28, text: "Wrong encoding", garbled: true }] }]);
    const result = (await readInPage(bytes, true)) as ReaderResult;
    expect(texts(result)).toEqual([["Wrong encoding"]]);
    expect(result.ocrPages).toBe(1);
  });

  it("tells a locked PDF apart across the worker", async () => {
    expect(await readInPage(fixtureBytes("report-locked.pdf"))).toEqual({
      name: "DocumentError",
      code: "encrypted",
      message: "This PDF is password protected. Open it, save a copy without the password, and drop that.",
    });
  });
});
