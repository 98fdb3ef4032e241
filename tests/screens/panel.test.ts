import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { renderParts } from "../../ui/render/render";
import { insertCapture } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import type { Part } from "../../ui/structure/tree";
import { gate } from "../../ui/test-support/fake-native";
import { heading, paragraph, part } from "../../ui/test-support/parts";
import { screenSuite } from "./harness";

const suite = screenSuite();

const PARTS: Part[] = [part([heading("Release plan"), paragraph("Ship <b>Friday</b> & tell Ada.")])];

async function stored(format: "plain" | "rich" | "markdown" | "visual" = "plain"): Promise<number> {
  return insertCapture(suite.native.db, { parts: PARTS, format });
}

async function open(id: number | string): Promise<Page> {
  const page = await suite.open(`#/panel?id=${id}`, { viewport: { width: 420, height: 540 } });
  await page.waitForSelector(".panel:not(.is-loading)");
  return page;
}

const chip = (page: Page) => page.locator(".status-chip");
const copyButton = (page: Page) => page.locator(".panel-copy");

describe("opening", () => {
  it("shows the overlay's copy, the title, the meta line and the stored format", async () => {
    const id = await stored("markdown");
    await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id, auto: "copied", message: null }));
    const page = await open(id);
    expect(await chip(page).textContent()).toBe("Copied as Markdown");
    expect(await chip(page).getAttribute("class")).toContain("tone-ok");
    expect(await page.locator(".panel-title h1").textContent()).toBe("Release plan");
    expect(await page.locator(".panel-title h1").getAttribute("title")).toBe("Release plan");
    expect(await page.locator(".panel-meta").textContent()).toMatch(
      new RegExp(`^\\d{1,2}:\\d\\d( [AP]M)? · ${PARTS[0].meta.wordCount} words · read on this device$`),
    );
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Markdown");
    expect(await page.getByRole("tabpanel", { name: "Markdown preview" }).textContent()).toBe(
      renderParts(PARTS, "markdown").text,
    );
    expect(await copyButton(page).textContent()).toBe("Copy MarkdownCtrlC");
    expect(suite.native.clipboard).toEqual([]);
  });

  it.each([
    [
      { auto: "clipboard", message: "The clipboard refused the copy: busy" },
      "The clipboard refused the copy: busy",
      "tone-warn",
    ],
    [{ auto: "error", message: null }, "Not copied", "tone-warn"],
  ])("warns when the overlay's copy did not happen (%j)", async (outcome, text, tone) => {
    const id = await stored();
    await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id, ...outcome }));
    const page = await open(id);
    expect(await chip(page).textContent()).toBe(text);
    expect(await chip(page).getAttribute("class")).toContain(tone);
  });

  it("ignores the stored outcome of another capture", async () => {
    const id = await stored();
    await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id: id + 1, auto: "copied", message: null }));
    const page = await open(id);
    expect(await chip(page).textContent()).toBe("Ready to copy");
  });

  it.each([["999"], ["abc"], [""]])("shows the unavailable state for id %j and closes from it", async (id) => {
    const page = await open(id);
    const card = page.locator(".state-view[role=alert]");
    expect(await card.locator("h2").textContent()).toBe("This capture isn't available");
    expect(await card.locator("p").textContent()).toBe("It may have been deleted from your captures.");
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "panel" }]);
  });

  it("shows a damaged capture as unavailable with the failure text", async () => {
    const id = await stored();
    await suite.native.db.execute("UPDATE captures SET tree_json = ? WHERE id = ?", ["{oops", id]);
    const page = await open(id);
    expect(await page.locator(".state-view p").textContent()).toBe(
      `Capture ${id} could not be read: its stored block tree is not valid JSON.`,
    );
  });
});

describe("keys and copying", () => {
  it("switches formats with 1 to 4, copies with Control+C and flashes Copied", async () => {
    const id = await stored();
    const page = await open(id);
    await page.keyboard.press("3");
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Markdown");
    expect(await copyButton(page).textContent()).toBe("Copy MarkdownCtrlC");
    await page.keyboard.press("5");
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Markdown");

    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.clipboard).toEqual([{ text: renderParts(PARTS, "markdown").text }]);
    expect(await chip(page).textContent()).toBe("Copied as Markdown");
    await expect.poll(() => copyButton(page).textContent()).toBe(" Copied");
    await expect.poll(() => copyButton(page).textContent(), { timeout: 4000 }).toBe("Copy MarkdownCtrlC");

    await page.keyboard.press("4");
    expect(await page.locator("pre.preview-visual").evaluate((pre) => getComputedStyle(pre).fontFamily)).toMatch(
      /mono/i,
    );
    await page.keyboard.press("Enter");
    await expect.poll(() => suite.native.clipboard.length).toBe(2);
    expect(await chip(page).textContent()).toBe("Copied as Visual");
  });

  it("shows rich text as escaped HTML and copies HTML with its plain twin", async () => {
    const id = await stored("rich");
    const page = await open(id);
    const preview = page.locator(".preview-rich");
    expect(await preview.locator("h1").textContent()).toBe("Release plan");
    expect(await preview.locator("b").count()).toBe(0);
    expect(await preview.textContent()).toContain("Ship <b>Friday</b> & tell Ada.");
    await copyButton(page).click();
    await expect.poll(() => suite.native.clipboard.length).toBe(1);
    expect(suite.native.clipboard[0]).toEqual({
      text: renderParts(PARTS, "rich").text,
      html: renderParts(PARTS, "rich").html,
    });
    expect(await chip(page).textContent()).toBe("Copied as rich text");
  });

  it("copies once when Control+C is pressed twice while the first copy is in flight", async () => {
    const held = gate();
    const id = await stored();
    const page = await open(id);
    suite.native.handle("clipboard:write_text", async (args) => {
      await held.promise;
      suite.native.clipboard.push({ text: String(args.text) });
      return null;
    });
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.commands().filter((cmd) => cmd === "clipboard:write_text").length).toBe(1);
    held.open();
    await expect.poll(() => chip(page).textContent()).toBe("Copied as plain text");
    await page.waitForTimeout(200);
    expect(suite.native.commands().filter((cmd) => cmd === "clipboard:write_text")).toHaveLength(1);
  });

  it("leaves Control+C to the browser while preview text is selected", async () => {
    const id = await stored();
    await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id, auto: "copied", message: null }));
    const page = await open(id);
    await page.locator(".preview").evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
    });
    await page.keyboard.press("Control+c");
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toEqual([]);
    expect(await chip(page).textContent()).toBe("Copied as plain text");
  });

  it("does not copy on Enter when a button has the focus", async () => {
    const id = await stored();
    const page = await open(id);
    await page.getByRole("tab", { name: "Plain" }).focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Visual");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toEqual([]);
    expect(await page.getByRole("tabpanel").getAttribute("aria-label")).toBe("Visual preview");
  });

  it("reports a clipboard refusal in the chip", async () => {
    const id = await stored();
    suite.native.handle("clipboard:write_text", () => {
      throw "no owner";
    });
    const page = await open(id);
    await copyButton(page).click();
    await expect.poll(() => chip(page).textContent()).toBe("The clipboard refused the copy: no owner");
    expect(await chip(page).getAttribute("class")).toContain("tone-err");
  });

  it("closes on Escape and shows the capture in the main window on Control+O", async () => {
    const id = await stored();
    const page = await open(id);
    await page.keyboard.press("Control+o");
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "panel" }]);
    expect(suite.native.argsOf("open_main")).toEqual([{ route: `timeline?select=${id}` }]);
    await page.keyboard.press("Escape");
    await expect.poll(() => suite.native.argsOf("close_window")).toHaveLength(2);
    await page.getByRole("button", { name: "Show in Captures" }).click();
    await expect.poll(() => suite.native.argsOf("open_main")).toHaveLength(2);
  });
});
