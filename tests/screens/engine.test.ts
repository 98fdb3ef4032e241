import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import { insertCapture, setPinned } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import { createFakeNative, type FakeNative } from "../../ui/test-support/fake-native";
import { paragraph, part } from "../../ui/test-support/parts";
import { launchBrowser, openScreen, type Browser, type OpenedScreen } from "./harness";

let browser: Browser;
let native: FakeNative;
let screen: OpenedScreen | null = null;

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
});

beforeEach(async () => {
  native = await createFakeNative();
});

afterEach(async () => {
  expect(screen?.problems ?? []).toEqual([]);
  await screen?.page.close();
  screen = null;
});

async function open() {
  screen = await openScreen(browser, `${inject("pageUrl")}#/engine`, native);
  await screen.page.waitForSelector('main[data-screen="engine"]', { state: "attached" });
  return screen.page;
}

async function captureAged(days: number, pinned = false) {
  const capturedAt = new Date(Date.now() - days * 86_400_000).toISOString();
  const id = await insertCapture(native.db, {
    parts: [part([paragraph("old notes")], { capturedAt })],
    format: "plain",
  });
  if (pinned) await setPinned(native.db, id, true);
  return id;
}

describe("engine window", () => {
  it("registers the shortcuts and opens the welcome flow on a first run, drawing nothing", async () => {
    native.handle("model_status", () => ({ state: "missing", id: "m", version: "v", size: 0, error: null }));
    native.handle("set_shortcuts", () => [{ action: "capture", accelerator: "Control+Shift+G", reason: "BadAccess" }]);
    const page = await open();
    await expect.poll(() => native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
    expect(native.argsOf("set_shortcuts")).toEqual([{ capture: "Control+Shift+G", collect: "Control+Shift+Alt+G" }]);
    expect(await page.locator("main").innerHTML()).toBe("");
  });

  it("sends conflicts to the settings banner and purges expired captures at once", async () => {
    await saveSetting(native.db, "onboarded", "true");
    await captureAged(31);
    const pinned = await captureAged(31, true);
    native.handle("set_shortcuts", () => [
      { action: "capture", accelerator: "Control+Shift+G", reason: "BadAccess" },
      { action: "collect", accelerator: "Control+Shift+Alt+G", reason: "BadAccess" },
    ]);
    await open();
    await expect.poll(() => native.events).toEqual([{ event: "captures-changed", payload: null }]);
    const message =
      "Ctrl+Shift+G and Ctrl+Shift+Alt+G couldn't be registered, probably because another app uses them. " +
      "Choose a different shortcut below.";
    expect(native.argsOf("open_main")).toEqual([{ route: `settings?error=${encodeURIComponent(message)}` }]);
    const left = await native.db.select<{ id: number }>("SELECT id FROM captures");
    expect(left.map((row) => row.id)).toEqual([pinned]);
  });
});
