import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Reply, SeenRequest } from "../../ui/clean/fixtures/scripted-run";
import { renderParts } from "../../ui/render/render";
import { getCapture, insertCapture, setCleaned, type CleanedVersion } from "../../ui/store/captures";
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
const copyButton = (page: Page) => page.locator(".result-copy");

describe("opening", () => {
  it("shows the overlay's copy, the title, the meta line and the stored format", async () => {
    const id = await stored("markdown");
    await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id, auto: "copied", message: null }));
    const page = await open(id);
    expect(await chip(page).textContent()).toBe("Copied as Markdown");
    expect(await chip(page).getAttribute("class")).toContain("tone-ok");
    expect(await page.locator(".result-title h1").textContent()).toBe("Release plan");
    expect(await page.locator(".result-title h1").getAttribute("title")).toBe("Release plan");
    expect(await page.locator(".result-meta").textContent()).toMatch(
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

// A capture holding one secret (an access key) and one personal detail (an e-mail address).
const SECRET_PARTS: Part[] = [
  part([heading("Access notes"), paragraph("Mail ada@example.com for the key AKIAIOSFODNN7EXAMPLE today.")]),
];
const CLEANED_TEXT = "Access notes\n\nMail [email] for the key [API key] today.";
const ORIGINAL_TEXT = renderParts(SECRET_PARTS, "plain").text;

/** A model whose every answer waits until the test lets it go; unanswered requests stay pending. */
function heldModel(reply: (request: SeenRequest) => Reply = () => ({ found: [] })) {
  const waiting: (() => void)[] = [];
  const requests = suite.native.scriptModel({
    found: (request) =>
      new Promise<Reply>((resolve) => {
        waiting.push(() => resolve(reply(request)));
      }),
  });
  return {
    requests,
    async answer() {
      await expect.poll(() => waiting.length).toBeGreaterThan(0);
      waiting.shift()!();
    },
  };
}

/** A stored capture whose copy the overlay left to the panel, with these cleaners chosen. */
async function leftToClean(cleaners = "secrets,personal"): Promise<number> {
  await saveSetting(suite.native.db, "cleaners", cleaners);
  const id = await insertCapture(suite.native.db, { parts: SECRET_PARTS, format: "plain" });
  await saveSetting(suite.native.db, "lastAutoCopy", JSON.stringify({ id, auto: "cleaning", message: null }));
  return id;
}

const readBack = async (id: number) => (await getCapture(suite.native.db, id))!;
const emitted = () => suite.native.events.map((sent) => sent.event);
const body = (page: Page) => page.getByRole("tabpanel");
const progressBar = (page: Page) => page.getByRole("progressbar", { name: "Cleaning" });
const cleaningLine = (page: Page) => page.locator(".cleaning-line");

describe("cleaning the capture the overlay left to the panel", () => {
  it("shows the progress, copies nothing until the end, then copies the cleaned version only", async () => {
    const model = heldModel();
    const id = await leftToClean();
    const page = await open(id);

    await expect.poll(() => cleaningLine(page).textContent()).toBe("Hiding secrets · 1 of 3");
    expect(await chip(page).textContent()).toBe("Cleaning");
    expect(await progressBar(page).getAttribute("aria-valuenow")).toBe("0");
    expect(await body(page).textContent()).toContain(
      "Nothing is copied until it's done. The model runs on this device.",
    );
    expect(await copyButton(page).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Clean 2" }).isDisabled()).toBe(true);
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Enter");

    await model.answer();
    await expect.poll(() => cleaningLine(page).textContent()).toBe("Hiding personal details · 2 of 3");
    expect(await progressBar(page).getAttribute("aria-valuenow")).toBe("33");
    // The copy uses the format chosen by the time the cleaning ends.
    await page.keyboard.press("3");
    await model.answer();
    await model.answer();

    await expect.poll(() => chip(page).textContent()).toBe("Cleaned and copied as Markdown");
    expect(suite.native.clipboard).toEqual([
      { text: renderParts((await readBack(id)).cleaned!.parts, "markdown").text },
    ]);
    expect(suite.native.clipboard[0].text).not.toMatch(/ada@example\\.com|AKIAIOSFODNN7EXAMPLE/);
    expect(model.requests.map((request) => request.kind)).toEqual(["found", "found", "found"]);

    const row = await readBack(id);
    expect(renderParts(row.cleaned!.parts, "plain").text).toBe(CLEANED_TEXT);
    expect(renderParts(row.parts, "plain").text).toBe(ORIGINAL_TEXT);
    expect(row.cleaned!.cleaners).toEqual(["secrets", "personal"]);
    expect(emitted()).toContain("captures-changed");

    const version = page.getByRole("radiogroup", { name: "Version" });
    expect(await version.getByRole("radio", { checked: true }).textContent()).toBe("Cleaned");
    expect(await page.locator(".version-summary").textContent()).toBe("2 details hidden");
    await version.getByRole("radio", { name: "Original" }).click();
    await page.keyboard.press("1");
    expect(await body(page).textContent()).toBe(ORIGINAL_TEXT);
    await copyButton(page).click();
    await expect.poll(() => chip(page).textContent()).toBe("Copied as plain text");
    expect(suite.native.clipboard[1]).toEqual({ text: ORIGINAL_TEXT });
  });

  it("stops at once, shows nothing, copies and stores nothing, and starts the next cleaning after the model is free", async () => {
    const model = heldModel();
    const id = await leftToClean();
    const page = await open(id);
    await expect.poll(() => cleaningLine(page).textContent()).toBe("Hiding secrets · 1 of 3");
    await page.getByRole("button", { name: "Stop" }).click();

    expect(await chip(page).textContent()).toBe("Ready to copy");
    expect(await body(page).textContent()).toBe(ORIGINAL_TEXT);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await copyButton(page).isDisabled()).toBe(false);

    // A new cleaning waits until the stopped one's request is back: the model gets one request at a time.
    await page.getByRole("button", { name: "Clean 2" }).click();
    await page.getByRole("button", { name: "Clean this capture" }).click();
    await expect.poll(() => cleaningLine(page).textContent()).toBe("Getting ready to clean");
    expect(await progressBar(page).getAttribute("aria-valuenow")).toBeNull();
    await page.waitForTimeout(200);
    expect(model.requests).toHaveLength(1);

    // The stopped request comes back; its answer is dropped and nothing of that run is stored.
    await model.answer();
    await expect.poll(() => cleaningLine(page).textContent()).toBe("Hiding secrets · 1 of 3");
    expect(model.requests).toHaveLength(2);
    expect((await readBack(id)).cleaned).toBeNull();
    expect(suite.native.clipboard).toEqual([]);
    expect(emitted()).not.toContain("captures-changed");
  });

  it("shows a failure in its own words, copies nothing, and cleans again on Try again", async () => {
    let failing = true;
    suite.native.scriptModel({
      found: () => (failing ? { fail: "Structuring took too long and was stopped." } : { found: [] }),
    });
    const id = await leftToClean();
    const page = await open(id);

    const failure = page.getByRole("alert");
    await expect.poll(() => failure.locator("h2").textContent()).toBe("Couldn't clean this");
    expect(await failure.locator("p").textContent()).toBe(
      "Structuring took too long and was stopped. Nothing was copied.",
    );
    expect(await copyButton(page).isDisabled()).toBe(true);
    await page.keyboard.press("Control+c");
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toEqual([]);
    expect((await readBack(id)).cleaned).toBeNull();

    failing = false;
    await failure.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => chip(page).textContent()).toBe("Cleaned and copied as plain text");
    expect(suite.native.clipboard).toEqual([{ text: CLEANED_TEXT }]);
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("copies the original from the failure view when asked", async () => {
    suite.native.scriptModel({ found: [{ fail: "The on-device model is not installed yet." }] });
    const id = await leftToClean("secrets");
    const page = await open(id);
    await page.getByRole("button", { name: "Copy the original" }).click();
    await expect.poll(() => chip(page).textContent()).toBe("Copied as plain text");
    expect(suite.native.clipboard).toEqual([{ text: ORIGINAL_TEXT }]);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await body(page).textContent()).toBe(ORIGINAL_TEXT);
    expect(await copyButton(page).isDisabled()).toBe(false);
  });
});

describe("the Clean button", () => {
  async function cleanedWith(cleaners: CleanedVersion["cleaners"]): Promise<number> {
    const id = await insertCapture(suite.native.db, { parts: SECRET_PARTS, format: "plain" });
    await setCleaned(suite.native.db, id, {
      cleaners,
      parts: [part([heading("Access notes"), paragraph("Mail ada@example.com for the key [API key] today.")])],
      report: { cleaners, replaced: { "API key": 1 }, terms: 0, rewritten: 0, changed: null },
      at: "2025-03-04T05:06:07.089Z",
    });
    return id;
  }

  it("opens a labelled dialog that Escape and an outside press close without closing the panel", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const page = await open(await cleanedWith(["secrets"]));
    const trigger = page.getByRole("button", { name: "Clean 1" });
    expect(await trigger.getAttribute("aria-expanded")).toBe("false");
    await trigger.click();
    const dialog = page.getByRole("dialog", { name: "Clean before copying" });
    expect(await dialog.textContent()).toContain("On this device. Rewriting takes a little longer.");
    expect(await trigger.getAttribute("aria-expanded")).toBe("true");
    expect(await dialog.getByRole("switch").evaluateAll((all) => all.map((s) => [s.ariaLabel, s.ariaChecked]))).toEqual(
      [
        ["Hide secrets", "true"],
        ["Hide personal details", "false"],
        ["Make it about any company", "false"],
        ["Sound less like AI", "false"],
        ["Reword", "false"],
      ],
    );
    // Not stale: nothing to apply.
    expect(await dialog.getByRole("button", { name: "Clean this capture" }).count()).toBe(0);

    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Clean 1");
    await trigger.click();
    // The dialog covers most of the panel; its left margin is still the panel.
    await page.mouse.click(6, 200);
    expect(await dialog.count()).toBe(0);
    expect(suite.native.argsOf("close_window")).toEqual([]);
  });

  it("stores a new choice, offers to clean the now stale capture, and applies without copying", async () => {
    suite.native.scriptModel();
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const id = await cleanedWith(["secrets"]);
    const page = await open(id);
    await page.getByRole("button", { name: "Clean 1" }).click();
    await page.getByRole("switch", { name: "Hide personal details" }).click();
    await expect.poll(() => suite.native.setting("cleaners")).toBe("secrets,personal");
    expect(emitted()).toContain("settings-changed");
    expect(await page.getByRole("button", { name: /^Clean 2/ }).count()).toBe(1);

    await page.getByRole("button", { name: "Clean this capture" }).click();
    await expect.poll(() => chip(page).textContent()).toBe("Cleaned. Ready to copy");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(suite.native.clipboard).toEqual([]);
    const row = await readBack(id);
    expect(row.cleaned!.cleaners).toEqual(["secrets", "personal"]);
    expect(renderParts(row.cleaned!.parts, "plain").text).toBe(CLEANED_TEXT);
    expect(await body(page).textContent()).toBe(CLEANED_TEXT);
    expect(await page.locator(".version-summary").textContent()).toBe("2 details hidden");
  });

  it("turns into Show the original with every cleaner off, which drops the cleaned version", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const id = await cleanedWith(["secrets"]);
    const page = await open(id);
    await page.getByRole("button", { name: "Clean 1" }).click();
    await page.getByRole("switch", { name: "Hide secrets" }).click();
    await page.getByRole("button", { name: "Show the original" }).click();
    await expect.poll(() => chip(page).textContent()).toBe("Showing the original");
    expect((await readBack(id)).cleaned).toBeNull();
    expect(await page.getByRole("radiogroup", { name: "Version" }).count()).toBe(0);
    expect(await body(page).textContent()).toBe(ORIGINAL_TEXT);
    expect(await page.getByRole("button", { name: "Clean", exact: true }).count()).toBe(1);
    expect(suite.native.commands()).not.toContain("run_llama");
  });
});
