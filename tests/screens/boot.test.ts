// The built page booting in a real browser under the program's content security policy: the route picks the screen,
// floating windows are marked, the OS value is learnt, and the page tells the native side once that it takes events.

import { describe, expect, it } from "vitest";
import { pageAddress, screenSuite } from "./harness";
import { readWebPolicy } from "./page-server";

const suite = screenSuite();

describe("boot", () => {
  it.each([
    // This native side has no model and no database rows: the overlay and documents offer the quick layout, the panel
    // finds nothing.
    ["#/overlay?mode=repeat", "overlay", "repeat", expect.stringMatching(/^No earlier area yet/), false],
    ["#/overlay?mode=REPEAT", "overlay", "single", expect.stringMatching(/^Quick layout for now/), false],
    ["#panel?id=12", "panel", "12", expect.stringMatching(/^This capture isn't available/), true],
    ["#/collect", "collect", null, expect.stringContaining("Each area joins one document, in this order."), true],
    ["#/documents", "documents", null, expect.stringContaining("Drop a document"), true],
    ["#/engine", "engine", null, "", false],
    ["#/main/settings?error=x", "main", "settings?error=x", expect.stringContaining("Read a document"), false],
    ["", "main", "timeline", expect.stringContaining("Nothing captured yet"), false],
  ])("%j shows the %s screen", async (fragment, screen, detail, text, floating) => {
    suite.native
      .handle("model_status", () => ({ state: "missing", id: "m", version: "v", size: 0, error: null }))
      .handle("autostart:is_enabled", () => false);
    const page = await suite.open(fragment);
    await page.waitForSelector("main[data-screen]", { state: "attached" });
    const main = page.locator("main");
    expect(await main.getAttribute("data-screen")).toBe(screen);
    expect(await main.getAttribute("data-detail")).toBe(detail);
    await expect.poll(() => main.textContent()).toEqual(text);
    const root = page.locator("html");
    expect(await root.evaluate((element) => element.classList.contains("is-floating"))).toBe(floating);
    await expect.poll(() => root.getAttribute("data-os")).toBe("linux");
    expect(suite.native.commands().filter((cmd) => cmd === "event:ready")).toHaveLength(1);
  });

  it("leaves the OS attribute unset when app_info fails, and still draws the screen", async () => {
    suite.native.handle("app_info", () => {
      throw "app_info is not available";
    });
    const page = await suite.open("#/collect");
    await expect.poll(() => suite.native.commands()).toContain("app_info");
    expect(await page.locator("html").getAttribute("data-os")).toBeNull();
    expect(await page.locator("main").getAttribute("data-screen")).toBe("collect");
  });

  it("serves a shell with one module script, one stylesheet and an empty root, under the program's policy", async () => {
    const response = await fetch(pageAddress(""));
    const policy = readWebPolicy();
    expect(response.headers.get("Content-Security-Policy")).toBe(policy.contentSecurityPolicy);
    const html = await response.text();
    expect(html.match(/<script\b[^>]*>/g)).toEqual([
      expect.stringMatching(/type="module"[^>]*src="\.\/assets\/[^"]+\.js"/),
    ]);
    expect(html.match(/<link\b[^>]*rel="stylesheet"[^>]*>/g)).toHaveLength(1);
    expect(html).toMatch(/<script\b[^>]*><\/script>/);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toMatch(/<title>Lumiscribe<\/title>/);
    const script = html.match(/src="(\.\/assets\/[^"]+\.js)"/)![1];
    expect((await fetch(pageAddress(script))).headers.get("Content-Type")).toBe(policy.mimeTypes[".js"]);
  });
});
