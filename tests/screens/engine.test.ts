import { describe, expect, it } from "vitest";
import { insertCapture, setPinned } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import { paragraph, part } from "../../ui/test-support/parts";
import { screenSuite } from "./harness";

const suite = screenSuite();

async function open() {
  const page = await suite.open("#/engine");
  await page.waitForSelector('main[data-screen="engine"]', { state: "attached" });
  return page;
}

async function captureAged(days: number, pinned = false) {
  const capturedAt = new Date(Date.now() - days * 86_400_000).toISOString();
  const id = await insertCapture(suite.native.db, {
    parts: [part([paragraph("old notes")], { capturedAt })],
    format: "plain",
  });
  if (pinned) await setPinned(suite.native.db, id, true);
  return id;
}

describe("engine window", () => {
  it("registers the shortcuts and opens the welcome flow on a first run, drawing nothing", async () => {
    suite.native.handle("model_status", () => ({ state: "missing", id: "m", version: "v", size: 0, error: null }));
    suite.native.handle("set_shortcuts", () => [
      { action: "capture", accelerator: "Control+Shift+G", reason: "BadAccess" },
    ]);
    const page = await open();
    await expect.poll(() => suite.native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
    expect(suite.native.argsOf("set_shortcuts")).toEqual([
      { capture: "Control+Shift+G", collect: "Control+Shift+Alt+G" },
    ]);
    expect(await page.locator("main").innerHTML()).toBe("");
  });

  it("sends conflicts to the settings banner and purges expired captures at once", async () => {
    await saveSetting(suite.native.db, "onboarded", "true");
    await captureAged(31);
    const pinned = await captureAged(31, true);
    suite.native.handle("set_shortcuts", () => [
      { action: "capture", accelerator: "Control+Shift+G", reason: "BadAccess" },
      { action: "collect", accelerator: "Control+Shift+Alt+G", reason: "BadAccess" },
    ]);
    await open();
    await expect.poll(() => suite.native.events).toEqual([{ event: "captures-changed", payload: null }]);
    const message =
      "Ctrl+Shift+G and Ctrl+Shift+Alt+G couldn't be registered, probably because another app uses them. " +
      "Choose a different shortcut below.";
    expect(suite.native.argsOf("open_main")).toEqual([{ route: `settings?error=${encodeURIComponent(message)}` }]);
    const left = await suite.native.db.select<{ id: number }>("SELECT id FROM captures");
    expect(left.map((row) => row.id)).toEqual([pinned]);
  });
});
