// A capture across its windows: the overlay lays it out at once, stores and copies it and opens the panel; the
// engine window has the model refine it and updates the same stored row; the panel follows. Each window is a page
// of its own, with events carried between them as the native core carries them.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { scriptedRun } from "../../ui/clean/fixtures/scripted-run";
import { renderParts } from "../../ui/render/render";
import { getCapture } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import { gate, SAMPLE_ANSWER } from "../../ui/test-support/fake-native";
import { screenSuite } from "./harness";

const suite = screenSuite();

const LINES = [
  { text: "Quarterly report", box: { x: 0.05, y: 0.1, w: 0.35, h: 0.08 }, confidence: 0.96 },
  { text: "Revenue grew by four percent.", box: { x: 0.05, y: 0.22, w: 0.6, h: 0.08 }, confidence: 0.93 },
];
// The layout reads the two lines as one paragraph; the model (SAMPLE_ANSWER) as a heading and a paragraph.
const INSTANT_TEXT = "Quarterly report Revenue grew by four percent.";
const REFINED_TEXT = "Quarterly report\n\nRevenue grew by four percent.";

// This machine may be busy: waits are generous, and nothing is timed.
const SOON = { timeout: 20_000 };

const phase = (page: Page) => page.locator(".overlay").getAttribute("data-phase");

/** Holds every structuring run of the model until the test lets it answer (or fail). */
function holdModel(answer: () => string = () => SAMPLE_ANSWER) {
  const held = gate();
  suite.native.handle("run_llama", async () => {
    await held.promise;
    return answer();
  });
  return held;
}

/** Starts the engine window, makes a capture in the overlay and answers the id the panel is shown for. */
async function capture(): Promise<number> {
  await saveSetting(suite.native.db, "onboarded", "true");
  suite.native.handle("capture_selection", () => ({ lines: LINES, width: 600, height: 200 }));
  await suite.open("#/engine", { window: "engine" });
  // The engine listens for work before anything else it does.
  await expect.poll(() => suite.native.commands(), SOON).toContain("set_shortcuts");
  const overlay = await suite.open("#/overlay?mode=single", { window: "overlay" });
  await expect.poll(() => phase(overlay), SOON).toBe("select");
  await overlay.mouse.move(100, 100);
  await overlay.mouse.down();
  await overlay.mouse.move(400, 300, { steps: 4 });
  await overlay.mouse.up();
  await expect.poll(() => suite.native.commands(), SOON).toContain("show_panel");
  return suite.native.argsOf("show_panel")[0].captureId as number;
}

async function openPanel(id: number): Promise<Page> {
  const page = await suite.open(`#/panel?id=${id}`, { window: "panel", viewport: { width: 420, height: 540 } });
  await page.waitForSelector(".panel:not(.is-loading)");
  return page;
}

const chip = (page: Page) => page.locator(".status-chip").textContent();
const note = (page: Page) => page.locator(".result-refine").textContent();
const preview = (page: Page) => page.getByRole("tabpanel").textContent();
const copied = () => suite.native.clipboard.map((entry) => entry.text);
const stored = async (id: number) => {
  const row = await getCapture(suite.native.db, id);
  return { model: row?.modelId, text: row?.plainText, count: await suite.native.captureCount() };
};

describe("instant, then refined", () => {
  it("copies the instant structure at once, then puts the refined one in the same row and on the clipboard", async () => {
    const model = holdModel();
    const id = await capture();
    // Stored, copied and shown before the model has answered.
    expect(copied()).toEqual([INSTANT_TEXT]);
    expect(await stored(id)).toEqual({ model: "layout", text: INSTANT_TEXT, count: 1 });
    expect(suite.native.events.filter((sent) => sent.label === "engine").map((sent) => sent.event)).toEqual([
      "refine-capture",
    ]);
    await expect.poll(() => suite.native.commands(), SOON).toContain("run_llama");

    const panel = await openPanel(id);
    expect(await chip(panel)).toBe("Copied as plain text");
    expect(await note(panel)).toBe("Refining the layout on this device…");
    expect(await preview(panel)).toBe(INSTANT_TEXT);
    expect(await panel.getByRole("button", { name: "Clean" }).isDisabled()).toBe(true);

    model.open();
    await expect.poll(() => chip(panel), SOON).toBe("Refined and copied as plain text");
    expect(copied()).toEqual([INSTANT_TEXT, REFINED_TEXT]);
    expect(await stored(id)).toEqual({ model: "qwen3-4b-instruct-2507", text: REFINED_TEXT, count: 1 });
    expect(await preview(panel)).toBe(REFINED_TEXT);
    expect(await panel.locator(".result-title h1").textContent()).toBe("Quarterly report");
    expect(await panel.locator(".result-refine").count()).toBe(0);
    expect(await panel.getByRole("button", { name: "Clean" }).isDisabled()).toBe(false);
    expect(suite.native.events.map((sent) => sent.event)).toContain("captures-changed");
  });

  it("leaves the clipboard to what the user copied since, and offers the refined copy with one key", async () => {
    const model = holdModel();
    const id = await capture();
    const panel = await openPanel(id);
    suite.native.copyElsewhere();
    model.open();
    await expect.poll(() => chip(panel), SOON).toBe("Refined. Your clipboard was left as it was");
    expect(copied()).toEqual([INSTANT_TEXT]);
    expect(await stored(id)).toMatchObject({ text: REFINED_TEXT, count: 1 });
    expect(await panel.locator(".result-copy").textContent()).toBe("Copy refined plain textCtrlC");

    await panel.keyboard.press("Enter");
    await expect.poll(copied, SOON).toEqual([INSTANT_TEXT, REFINED_TEXT]);
    await expect.poll(() => chip(panel), SOON).toBe("Copied as plain text");
    await expect.poll(() => panel.locator(".result-copy").textContent(), SOON).toBe("Copy plain textCtrlC");
  });

  it("keeps the instant structure and says so quietly when the model fails", async () => {
    const model = holdModel(() => {
      throw "llama-completion exited with status 1: out of memory";
    });
    const id = await capture();
    const panel = await openPanel(id);
    model.open();
    await expect.poll(() => note(panel), SOON).toBe("The model couldn't refine this, so the quick layout stays.");
    expect(suite.native.argsOf("run_llama")).toHaveLength(2);
    expect(await stored(id)).toEqual({ model: "layout", text: INSTANT_TEXT, count: 1 });
    expect(copied()).toEqual([INSTANT_TEXT]);
    expect(await chip(panel)).toBe("Copied as plain text");
    expect(await preview(panel)).toBe(INSTANT_TEXT);
    expect(await panel.locator(".result-refine [role=alert]").count()).toBe(0);
  });

  it("finishes the refinement in the engine when the panel was closed before the model answered", async () => {
    const model = holdModel();
    const id = await capture();
    const panel = await openPanel(id);
    await panel.close();
    model.open();
    await expect.poll(copied, SOON).toEqual([INSTANT_TEXT, REFINED_TEXT]);
    expect(await stored(id)).toEqual({ model: "qwen3-4b-instruct-2507", text: REFINED_TEXT, count: 1 });
    await expect
      .poll(() => suite.native.setting("lastAutoCopy"), SOON)
      .toBe(`{"id":${id},"auto":"copied","message":null,"refine":"copied"}`);
  });

  it("with cleaners, copies nothing until the refined version is cleaned", async () => {
    await saveSetting(suite.native.db, "cleaners", ["secrets"]);
    const held = gate();
    const cleaners = scriptedRun();
    suite.native.handle("run_llama", async (args) => {
      const schema = String(args.schema);
      if (schema.includes('"required":["blocks"')) {
        await held.promise;
        return SAMPLE_ANSWER;
      }
      return cleaners.run(String(args.prompt), schema, args.args as string[]);
    });
    const id = await capture();
    expect(copied()).toEqual([]);
    const panel = await openPanel(id);
    expect(await chip(panel)).toBe("Refining");
    held.open();
    await expect.poll(() => chip(panel), SOON).toBe("Cleaned and copied as plain text");
    expect(copied()).toEqual([REFINED_TEXT]);
    const row = await getCapture(suite.native.db, id);
    expect(row?.modelId).toBe("qwen3-4b-instruct-2507");
    expect(row?.cleaned?.cleaners).toEqual(["secrets"]);
  });
});

describe("the structure setting", () => {
  it("Model only: the overlay waits for the model, as before, and nothing is refined later", async () => {
    await saveSetting(suite.native.db, "structure", "model");
    const id = await capture();
    expect(suite.native.argsOf("run_llama")).toHaveLength(1);
    expect(copied()).toEqual([REFINED_TEXT]);
    expect(await stored(id)).toEqual({ model: "qwen3-4b-instruct-2507", text: REFINED_TEXT, count: 1 });
    expect(await suite.native.setting("lastAutoCopy")).toBe(`{"id":${id},"auto":"copied","message":null}`);
    expect(suite.native.events.some((sent) => sent.label === "engine")).toBe(false);
    const panel = await openPanel(id);
    expect(await chip(panel)).toBe("Copied as plain text");
    expect(await panel.locator(".result-refine").count()).toBe(0);
  });

  it("Instant only: no model runs, and table rows read as one line come out as cells", async () => {
    await saveSetting(suite.native.db, "structure", "instant");
    const word = (text: string, x: number, y: number, w: number) => ({ text, box: { x, y, w, h: 0.08 } });
    const row = (y: number, a: string, b: string) => ({
      text: `${a} ${b}`,
      box: { x: 0.05, y, w: 0.6, h: 0.08 },
      confidence: 0.9,
      words: [word(a, 0.05, y, 0.1), word(b, 0.55, y, 0.1)],
    });
    const id = await (async () => {
      const rows = [row(0.1, "Name", "Owner"), row(0.22, "Docs", "Ada"), row(0.34, "Tests", "Lin")];
      await saveSetting(suite.native.db, "onboarded", "true");
      await suite.open("#/engine", { window: "engine" });
      await expect.poll(() => suite.native.commands(), SOON).toContain("set_shortcuts");
      suite.native.handle("capture_selection", () => ({ lines: rows, width: 600, height: 200 }));
      const overlay = await suite.open("#/overlay?mode=single", { window: "overlay" });
      await expect.poll(() => phase(overlay), SOON).toBe("select");
      await overlay.keyboard.press("ArrowRight");
      await overlay.keyboard.press("Enter");
      await expect.poll(() => suite.native.commands(), SOON).toContain("show_panel");
      return suite.native.argsOf("show_panel")[0].captureId as number;
    })();
    const part = (await getCapture(suite.native.db, id))!.parts[0];
    expect(part.blocks.map((block) => block.type)).toEqual(["table"]);
    expect(part.blocks[0].rows?.map((cells) => cells.map((cell) => cell.text))).toEqual([
      ["Name", "Owner"],
      ["Docs", "Ada"],
      ["Tests", "Lin"],
    ]);
    expect(copied()).toEqual([renderParts([part], "plain").text]);
    expect(await suite.native.setting("lastAutoCopy")).toBe(`{"id":${id},"auto":"copied","message":null}`);
    expect(suite.native.commands()).not.toContain("run_llama");
    expect(suite.native.events.some((sent) => sent.label === "engine")).toBe(false);
  });

  it("without a ready model, captures are laid out at once and the panel invites the download", async () => {
    suite.native.handle("model_status", () => ({ state: "missing", id: "m", version: "v", size: 0, error: null }));
    await saveSetting(suite.native.db, "onboarded", "true");
    await suite.open("#/engine", { window: "engine" });
    await expect.poll(() => suite.native.commands(), SOON).toContain("set_shortcuts");
    const overlay = await suite.open("#/overlay?mode=single", { window: "overlay" });
    await expect.poll(() => phase(overlay), SOON).toBe("select");
    expect(await overlay.locator(".overlay-hint > span").first().textContent()).toBe(
      "Quick layout for now: the reading model isn't set up yet.",
    );
    suite.native.handle("capture_selection", () => ({ lines: LINES, width: 600, height: 200 }));
    await overlay.mouse.move(100, 100);
    await overlay.mouse.down();
    await overlay.mouse.move(400, 300, { steps: 4 });
    await overlay.mouse.up();
    await expect.poll(() => suite.native.commands(), SOON).toContain("show_panel");
    const id = suite.native.argsOf("show_panel")[0].captureId as number;
    expect(copied()).toEqual([INSTANT_TEXT]);
    expect(suite.native.commands()).not.toContain("run_llama");

    const panel = await openPanel(id);
    expect(await chip(panel)).toBe("Copied as plain text");
    expect(await note(panel)).toBe("A quick layout. Set up the reading model to have captures refined.Set it up");
    await panel.getByRole("button", { name: "Set it up" }).click();
    await expect.poll(() => suite.native.argsOf("open_main"), SOON).toEqual([{ route: "welcome" }]);
  });
});
