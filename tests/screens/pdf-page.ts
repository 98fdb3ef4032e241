// The PDF reader of the built page, driven in headless Chromium: an empty page
// of the page's origin under the program's content security policy, from which
// the build's document import module is loaded.

import type { Browser, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { readWebPolicy } from "./page-server";

export interface PdfPage {
  page: Page;
  /** Console output and errors of the page, including blocked requests. */
  messages: string[];
  /**
   * Reads the bytes with the page's readPdf; answers its result, or the
   * error's name, code and message. With `ocr`, pages are recognised by it.
   */
  read(bytes: Uint8Array, ocr?: (png: Buffer) => unknown): Promise<unknown>;
  /** Reads the bytes and answers the page count and the reading time measured inside the page. */
  time(bytes: Uint8Array): Promise<{ pages: number; seconds: number }>;
  close(): Promise<void>;
}

// Kept as text: the test runner would rewrite a dynamic import written as code.
const READ_IN_PAGE = `async ({ module, base64, withOcr, timed }) => {
  const { readPdf } = await import(module);
  const bytes = Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
  const ocr = async (png) => window.recognise(btoa(Array.from(png, (b) => String.fromCharCode(b)).join("")));
  const started = performance.now();
  try {
    const result = await readPdf(bytes, { ocr: withOcr ? ocr : null });
    return timed ? { pages: result.pages.length, seconds: (performance.now() - started) / 1000 } : result;
  } catch (error) {
    return { name: error.name, code: error.code, message: error.message };
  }
}`;

/** Opens the reader beside the built page served at `pageUrl` (its index.html). */
export async function openPdfPage(pageUrl: string): Promise<PdfPage> {
  let browser: Browser | null = null;
  try {
    browser = await launchBrowser();
    const page = await browser.newPage();
    const messages: string[] = [];
    page.on("console", (message) => messages.push(`${message.type()}: ${message.text()}`));
    page.on("pageerror", (error) => messages.push(`pageerror: ${error.message}`));
    let recogniser: ((png: Buffer) => unknown) | undefined;
    await page.exposeFunction("recognise", (base64: string) => recogniser?.(Buffer.from(base64, "base64")));
    // index.html would start the app; an empty page of the same origin and policy is enough.
    const origin = new URL(pageUrl).origin;
    await page.route(`${origin}/blank.html`, (route) =>
      route.fulfill({
        contentType: "text/html",
        headers: { "Content-Security-Policy": readWebPolicy().contentSecurityPolicy },
        body: "<!doctype html><title>blank</title>",
      }),
    );
    await page.goto(`${origin}/blank.html`);
    await page.evaluate(() =>
      document.addEventListener("securitypolicyviolation", (event) =>
        console.error(`blocked ${event.blockedURI} by ${event.violatedDirective}`),
      ),
    );
    const run = (bytes: Uint8Array, withOcr: boolean, timed: boolean) => {
      const args = { module: "./assets/import.js", base64: Buffer.from(bytes).toString("base64"), withOcr, timed };
      return page.evaluate(`(${READ_IN_PAGE})(${JSON.stringify(args)})`);
    };
    const opened = browser;
    return {
      page,
      messages,
      read(bytes, ocr) {
        recogniser = ocr;
        return run(bytes, ocr !== undefined, false);
      },
      time: (bytes) => run(bytes, false, true) as Promise<{ pages: number; seconds: number }>,
      close: () => opened.close(),
    };
  } catch (error) {
    await browser?.close();
    throw error;
  }
}
