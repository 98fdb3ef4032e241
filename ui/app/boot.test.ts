// The built page in a real browser under the app's content security policy, with a simulated native side.

import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { servePage, type PageServer } from "../test-support/page-server";

let server: PageServer;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  server = await servePage();
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  context = await browser.newContext();
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Loaded {
  page: Page;
  problems: string[];
  calls: () => Promise<string[]>;
}

/** Opens the page on `fragment` with a native side that answers app_info (or refuses it). */
async function open(fragment: string, appInfo: "answers" | "fails" = "answers"): Promise<Loaded> {
  const page = await context.newPage();
  const problems: string[] = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript((mode: string) => {
    const calls: string[] = [];
    Object.assign(window, {
      __calls: calls,
      __lumiscribeTransport: {
        async invoke(cmd: string) {
          calls.push(cmd);
          if (cmd === "app_info") {
            if (mode === "fails") throw "app_info is not available";
            return { version: "0.3.1", os: "linux" };
          }
          return null;
        },
        invokeRaw: async () => null,
      },
    });
  }, appInfo);
  await page.goto(server.url + fragment);
  await page.waitForSelector("main[data-screen]", { state: "attached" });
  return { page, problems, calls: () => page.evaluate(() => (window as unknown as { __calls: string[] }).__calls) };
}

describe("boot", { timeout: 30_000 }, () => {
  it.each([
    // This native side has no model and no database rows: the overlay asks for the model, the panel finds nothing.
    ["#/overlay?mode=repeat", "overlay", "repeat", expect.stringMatching(/^One more step/), false],
    ["#/overlay?mode=REPEAT", "overlay", "single", expect.stringMatching(/^One more step/), false],
    ["#panel?id=12", "panel", "12", expect.stringMatching(/^This capture isn't available/), true],
    ["#/collect", "collect", null, "Collect", true],
    ["#/documents", "documents", null, "Documents", true],
    ["#/engine", "engine", null, "", false],
    ["#/main/settings?error=x", "main", "settings?error=x", expect.stringContaining("Read a document"), false],
    ["", "main", "timeline", expect.stringContaining("Nothing captured yet"), false],
  ])("%j shows the %s screen", async (fragment, screen, detail, text, floating) => {
    const { page, problems, calls } = await open(fragment);
    const main = page.locator("main");
    expect(await main.getAttribute("data-screen")).toBe(screen);
    expect(await main.getAttribute("data-detail")).toBe(detail);
    await expect.poll(() => main.textContent()).toEqual(text);
    const root = page.locator("html");
    expect(await root.evaluate((element) => element.classList.contains("is-floating"))).toBe(floating);
    await expect.poll(() => root.getAttribute("data-os")).toBe("linux");
    expect((await calls()).filter((cmd) => cmd === "event:ready")).toHaveLength(1);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("leaves the OS attribute unset when app_info fails, and still draws the screen", async () => {
    const { page, calls } = await open("#/collect", "fails");
    await expect.poll(calls).toContain("app_info");
    expect(await page.locator("html").getAttribute("data-os")).toBeNull();
    expect(await page.locator("main").getAttribute("data-screen")).toBe("collect");
    await page.close();
  });

  it("serves a shell with one module script, one stylesheet and an empty root", async () => {
    const html = await (await fetch(server.url)).text();
    expect(html.match(/<script\b[^>]*>/g)).toEqual([
      expect.stringMatching(/type="module"[^>]*src="\.\/assets\/[^"]+\.js"/),
    ]);
    expect(html.match(/<link\b[^>]*rel="stylesheet"[^>]*>/g)).toHaveLength(1);
    expect(html).toMatch(/<script\b[^>]*><\/script>/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<title>Lumiscribe<\/title>/);
  });
});
