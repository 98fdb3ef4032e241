import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { renderParts } from "../../ui/render/render";
import { insertCapture, setCleaned, setPinned, type CaptureKind, type CleanedVersion } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import type { Block, Part } from "../../ui/structure/tree";
import { dayLabel } from "../../ui/screens/main/timeline";
import { gate } from "../../ui/test-support/fake-native";
import { heading, paragraph, part } from "../../ui/test-support/parts";
import { pauseClock, screenSuite, type OpenOptions } from "./harness";

const suite = screenSuite();

beforeEach(async () => {
  // The settings section asks the shell's autostart service when it is shown.
  suite.native.handle("autostart:is_enabled", () => false);
});

const MINUTE = 60_000;

interface Entry {
  id: number;
  parts: Part[];
  createdAt: string;
}

/** Stores an entry created `ago` milliseconds before now. */
async function add(
  blocks: Block[],
  ago: number,
  extra: { kind?: CaptureKind; pinned?: boolean; sourceName?: string; areas?: number } = {},
): Promise<Entry> {
  const createdAt = new Date(Date.now() - ago).toISOString();
  const parts = Array.from({ length: extra.areas ?? 1 }, () => part(blocks, { capturedAt: createdAt }));
  const id = await insertCapture(suite.native.db, {
    parts,
    format: "plain",
    kind: extra.kind,
    sourceName: extra.sourceName,
  });
  if (extra.pinned) await setPinned(suite.native.db, id, true);
  return { id, parts, createdAt };
}

/** Four captures, newest first: A, B, C, D. */
async function four() {
  const A = await add([heading("Alpha notes"), paragraph("first words here")], 1 * MINUTE);
  const B = await add([heading("Bravo report"), paragraph("quarterly numbers grew")], 2 * MINUTE);
  const C = await add([heading("Charlie list"), paragraph("milk eggs bread")], 3 * MINUTE);
  const D = await add([heading("Delta memo"), paragraph("old quarterly memo")], 26 * 60 * MINUTE);
  return { A, B, C, D };
}

async function open(subRoute = "timeline", options?: OpenOptions): Promise<Page> {
  const page = await suite.open(`#/main/${subRoute}`, options);
  await page.waitForSelector(".main-window");
  return page;
}

async function openTimeline(subRoute = "timeline", options?: OpenOptions): Promise<Page> {
  const page = await open(subRoute, options);
  await page.waitForSelector(".capture-row, .timeline-empty .state-view");
  return page;
}

const row = (page: Page, id: number) => page.locator(`.capture-row[data-id="${id}"]`);
const listed = (page: Page) =>
  page.locator(".capture-row").evaluateAll((rows) => rows.map((element) => Number(element.getAttribute("data-id"))));
const selectedIds = (page: Page) =>
  page
    .locator('.capture-row[aria-selected="true"]')
    .evaluateAll((rows) => rows.map((element) => Number(element.getAttribute("data-id"))));
const toast = (page: Page) => page.locator(".toast:not(.is-leaving) .toast-text");
const likeQueries = () =>
  suite.native.calls
    .filter((call) => call.cmd === "sql:select" && String(call.args.query).includes("FROM captures"))
    .map((call) => call.args.values as unknown[]);
const emitted = () => suite.native.events.map((sent) => sent.event);

async function allRows(): Promise<unknown[]> {
  return suite.native.db.select("SELECT * FROM captures ORDER BY id");
}

describe("the shell", () => {
  it("shows the sidebar and starts a capture or a document, with failures as toasts", async () => {
    const page = await openTimeline();
    const sidebar = page.getByRole("navigation", { name: "Lumiscribe" });
    expect(await sidebar.getByRole("button", { name: "Captures" }).getAttribute("aria-current")).toBe("page");
    expect(await sidebar.getByRole("button", { name: "Settings" }).getAttribute("aria-current")).toBeNull();
    const capture = sidebar.locator(".sidebar-capture");
    await expect.poll(() => capture.textContent()).toBe("CaptureCtrlShiftG");

    await capture.click();
    await expect.poll(() => suite.native.argsOf("start_capture")).toEqual([{ mode: "single" }]);
    await sidebar.getByRole("button", { name: "Read a document" }).click();
    await expect.poll(() => suite.native.commands()).toContain("open_documents");

    suite.native.handle("start_capture", () => {
      throw "Screen capture failed: no display";
    });
    await capture.click();
    await expect.poll(() => toast(page).textContent()).toBe("Screen capture failed: no display");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
    suite.native.handle("open_documents", () => {
      throw "window could not be created";
    });
    await sidebar.getByRole("button", { name: "Read a document" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("window could not be created");
  });

  it("reloads the capture shortcut when the settings change", async () => {
    const page = await openTimeline();
    const capture = page.locator(".sidebar-capture");
    await expect.poll(() => capture.textContent()).toBe("CaptureCtrlShiftG");
    await saveSetting(suite.native.db, "captureShortcut", "Control+Alt+K");
    await suite.screen.dispatch("settings-changed");
    await expect.poll(() => capture.textContent()).toBe("CaptureCtrlAltK");
  });

  it("switches sections from the sidebar and from navigate events", async () => {
    const { B } = await four();
    const page = await openTimeline();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.waitForSelector(".settings");
    expect(await page.locator(".capture-list").count()).toBe(0);

    await suite.screen.dispatch("navigate", `timeline?select=${B.id}`);
    await expect.poll(() => selectedIds(page)).toEqual([B.id]);
    expect(await page.getByRole("button", { name: "Captures" }).getAttribute("aria-current")).toBe("page");

    await suite.screen.dispatch("navigate", "feedback");
    await page.getByRole("heading", { name: "Send feedback" }).waitFor();
    expect(await page.getByRole("button", { name: "Send feedback" }).getAttribute("aria-current")).toBe("page");

    await suite.screen.dispatch("navigate", "settings?error=Ctrl%2BShift%2BG%20is%20taken");
    await page.waitForSelector(".settings");
    await expect.poll(() => page.locator(".settings").textContent()).toContain("Ctrl+Shift+G is taken");

    // A payload that is not a route text changes nothing; an unknown section shows the timeline.
    await suite.screen.dispatch("navigate", { section: "feedback" });
    await page.waitForTimeout(100);
    expect(await page.locator(".settings").count()).toBe(1);
    await suite.screen.dispatch("navigate", "reports");
    await page.waitForSelector(".capture-row");
  });

  it("selects the capture a navigate event names while the timeline is shown", async () => {
    const { A, C } = await four();
    const page = await openTimeline();
    await expect.poll(() => selectedIds(page)).toEqual([A.id]);
    await suite.screen.dispatch("navigate", `timeline?select=${C.id}`);
    await expect.poll(() => selectedIds(page)).toEqual([C.id]);
    await row(page, A.id).click();
    // The same id again selects it again.
    await suite.screen.dispatch("navigate", `timeline?select=${C.id}`);
    await expect.poll(() => selectedIds(page)).toEqual([C.id]);
  });

  it.each([
    ["a listed id", (ids: Record<string, Entry>) => `${ids.C.id}`, "C"],
    ["an id that is not listed", () => "999", "A"],
    ["0", () => "0", "A"],
    ["a word", () => "abc", "A"],
    ["a fraction", () => "2.5", "A"],
  ])("opens with select set to %s", async (_name, select, expected) => {
    const entries = await four();
    const page = await openTimeline(`timeline?select=${select(entries)}`);
    await expect.poll(() => selectedIds(page)).toEqual([entries[expected as keyof typeof entries].id]);
  });

  it("shows why a capture did not start until it is dismissed", async () => {
    await four();
    const page = await openTimeline("timeline?error=Screen%20capture%20failed%3A%20x%20y");
    const banner = page.locator(".timeline-banner");
    expect(await banner.getAttribute("role")).toBe("alert");
    expect(await banner.locator("p").textContent()).toBe("Capture didn't start. Screen capture failed: x y");
    expect(await banner.locator("strong").textContent()).toBe("Capture didn't start.");
    await banner.getByRole("button", { name: "Dismiss" }).click();
    await expect.poll(() => banner.count()).toBe(0);
  });
});

describe("the list", () => {
  it("groups captures under day labels with titles, times, snippets and tags", async () => {
    const { A, B, C, D } = await four();
    const cleaned: CleanedVersion = {
      cleaners: ["secrets"],
      parts: [part([heading("Charlie list"), paragraph("[item] eggs bread")])],
      report: { cleaners: ["secrets"], replaced: { item: 1 }, terms: 0, rewritten: 0, changed: null },
      at: new Date().toISOString(),
    };
    await setCleaned(suite.native.db, C.id, cleaned);
    await setPinned(suite.native.db, B.id, true);
    const session = await add([paragraph("area text")], 27 * 60 * MINUTE, { kind: "session", areas: 3 });
    const document = await add([paragraph("page one")], 28 * 60 * MINUTE, { kind: "document", sourceName: "plan.pdf" });
    const page = await openTimeline();

    expect(await listed(page)).toEqual([A.id, B.id, C.id, D.id, session.id, document.id]);
    const groups = await page
      .locator(".day-group")
      .evaluateAll((elements) =>
        elements.map((group) => [
          group.querySelector(".day-label")!.textContent,
          [...group.querySelectorAll(".capture-row")].map((element) => Number(element.getAttribute("data-id"))),
        ]),
      );
    const label = (entry: Entry) => dayLabel(entry.createdAt, new Date(), "en-US");
    const expected: [string, number[]][] = [];
    for (const entry of [A, B, C, D, session, document]) {
      const last = expected[expected.length - 1];
      if (last && last[0] === label(entry)) last[1].push(entry.id);
      else expected.push([label(entry), [entry.id]]);
    }
    expect(groups).toEqual(expected);
    // A minute and 28 hours ago are on different days whatever the hour: which labels those are depends on it (26 hours
    // ago is "Yesterday" at noon, a weekday at one in the morning), so only their number is checked here.
    expect(expected.length).toBeGreaterThan(1);

    expect(await row(page, A.id).locator(".row-title").textContent()).toBe("Alpha notes");
    expect(await row(page, A.id).locator(".row-time").textContent()).toMatch(/^\d\d:\d\d( [AP]M)?$/);
    expect(await row(page, A.id).locator(".row-snippet").textContent()).toBe("first words here");
    expect(await row(page, A.id).locator(".tag").count()).toBe(0);
    expect(await row(page, B.id).locator(".tag").allTextContents()).toEqual(["Pinned"]);
    expect(await row(page, C.id).locator(".row-snippet").textContent()).toBe("[item] eggs bread");
    expect(await row(page, C.id).locator(".tag").allTextContents()).toEqual(["Cleaned"]);
    expect(await row(page, session.id).locator(".tag").allTextContents()).toEqual(["3 areas"]);
    expect(await row(page, document.id).locator(".tag").allTextContents()).toEqual(["Document"]);
    expect(await row(page, document.id).locator(".row-title").textContent()).toBe("plan.pdf");

    const listbox = page.getByRole("listbox", { name: "Captures, newest first" });
    expect(await listbox.getAttribute("aria-multiselectable")).toBe("true");
    // Day labels stay at the top of the list while it scrolls.
    expect(
      await page
        .locator(".day-label")
        .first()
        .evaluate((element) => getComputedStyle(element).position),
    ).toBe("sticky");
  });

  it("matches %, _ and quotes literally", async () => {
    const percent = await add([paragraph("Sale: 50% off today")], MINUTE);
    await add([paragraph("Sale: 500 off today")], 2 * MINUTE);
    const underscore = await add([paragraph("call user_id now")], 3 * MINUTE);
    await add([paragraph("call userXid now")], 4 * MINUTE);
    const quoted = await add([paragraph(`He said "it's fine" twice`)], 5 * MINUTE);
    const page = await openTimeline();
    const search = page.getByRole("searchbox", { name: "Search captured text" });
    for (const [text, ids] of [
      ["50%", [percent.id]],
      ["user_id", [underscore.id]],
      [`"it's`, [quoted.id]],
      [`' OR 1=1 --`, []],
    ] as const) {
      await search.fill(text);
      if (ids.length > 0) await expect.poll(() => listed(page)).toEqual(ids);
      else await page.locator(".timeline-empty").waitFor();
    }
    expect(await page.locator(".timeline-empty p").textContent()).toBe(
      "Nothing you've captured contains “' OR 1=1 --”.",
    );
    expect(await suite.native.captureCount()).toBe(5);
  });

  it("filters pinned captures and says so when there are none", async () => {
    const { A, C } = await four();
    const page = await openTimeline();
    await page.getByRole("radio", { name: "Pinned" }).click();
    const state = page.locator(".timeline-empty .state-view");
    await expect.poll(() => state.locator("h2").textContent()).toBe("Nothing pinned yet");
    expect(await state.locator("p").textContent()).toBe("Pin a capture to keep it, whatever your retention setting.");
    await state.getByRole("button", { name: "Show all" }).click();
    await expect.poll(() => listed(page)).toHaveLength(4);

    await setPinned(suite.native.db, C.id, true);
    await page.getByRole("radio", { name: "Pinned" }).click();
    await expect.poll(() => listed(page)).toEqual([C.id]);
    await page.getByRole("searchbox").fill("alpha");
    await expect.poll(() => page.locator(".timeline-empty p").textContent()).toBe("Nothing pinned contains “alpha”.");
    await page.getByRole("radio", { name: "All" }).click();
    await expect.poll(() => listed(page)).toEqual([A.id]);
  });

  it("invites a first capture when there is nothing yet", async () => {
    const page = await openTimeline();
    const state = page.locator(".timeline-empty .state-view");
    expect(await state.locator("h2").textContent()).toBe("Nothing captured yet");
    expect(await state.locator("p").textContent()).toBe(
      "Drag over any text on your screen and it'll be on your clipboard, and here.",
    );
    await expect.poll(() => state.locator(".state-hint").textContent()).toBe("or press CtrlShiftG");
    await state.getByRole("button", { name: "Capture text" }).click();
    await expect.poll(() => suite.native.argsOf("start_capture")).toEqual([{ mode: "single" }]);
    suite.native.handle("start_capture", () => {
      throw "Another capture is running";
    });
    await state.getByRole("button", { name: "Capture text" }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Another capture is running");
  });

  it("keeps the old list and shows a banner when a reload fails, and reloads on focus and on changes", async () => {
    const { A, B } = await four();
    const page = await openTimeline();
    const E = await add([heading("Echo")], 0);
    await suite.screen.dispatch("captures-changed");
    await expect.poll(() => listed(page)).toHaveLength(5);
    expect((await listed(page))[0]).toBe(E.id);

    await suite.native.db.execute("UPDATE captures SET tree_json = ? WHERE id = ?", ["{oops", B.id]);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    const banner = page.locator('.timeline-banner[data-kind="load"]');
    await expect
      .poll(() => banner.textContent())
      .toBe(`Capture ${B.id} could not be read: its stored block tree is not valid JSON.`);
    expect(await listed(page)).toHaveLength(5);
    expect(await row(page, A.id).count()).toBe(1);

    await suite.native.db.execute("DELETE FROM captures WHERE id = ?", [B.id]);
    await suite.screen.dispatch("captures-changed");
    await expect.poll(() => banner.count()).toBe(0);
    expect(await listed(page)).toHaveLength(4);
  });
});

describe("selection, keys and copying", () => {
  it("extends with Shift, toggles with Control, and copies several in list order", async () => {
    const { A, B, C, D } = await four();
    const page = await openTimeline();
    await expect.poll(() => selectedIds(page)).toEqual([A.id]);
    await row(page, B.id).click();
    await row(page, D.id).click({ modifiers: ["Shift"] });
    expect(await selectedIds(page)).toEqual([B.id, C.id, D.id]);
    // Shift-clicking does not select text on the way.
    expect(await page.evaluate(() => getSelection()?.toString())).toBe("");
    const detail = page.getByRole("region", { name: "Preview" });
    expect(await detail.locator(".detail-title").textContent()).toBe("3 captures");
    expect(await detail.locator(".detail-meta").textContent()).toBe(
      "Copied together in list order, with a blank line between each",
    );
    expect(await detail.getByRole("button", { name: "Delete 3 captures" }).count()).toBe(1);
    expect(await detail.getByRole("button", { name: "Pin" }).count()).toBe(0);

    await row(page, C.id).click({ modifiers: ["Control"] });
    expect(await selectedIds(page)).toEqual([B.id, D.id]);
    await row(page, D.id).click({ modifiers: ["Control"] });
    await row(page, D.id).click({ modifiers: ["Control"] });
    await row(page, B.id).click({ modifiers: ["Control"] });
    expect(await selectedIds(page)).toEqual([D.id]);
    await row(page, D.id).click({ modifiers: ["Control"] });
    expect(await selectedIds(page)).toEqual([D.id]);
    await row(page, A.id).click({ modifiers: ["Control"] });
    await row(page, C.id).click({ modifiers: ["Control"] });

    const preview = page.getByRole("tabpanel");
    const joined = renderParts([...A.parts, ...C.parts, ...D.parts], "plain").text;
    expect(await preview.textContent()).toBe(joined);
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.clipboard).toEqual([{ text: joined }]);
    await expect.poll(() => toast(page).textContent()).toBe("Copied 3 captures as plain text");
    expect(emitted()).toContain("captures-changed");

    await page.getByRole("tab", { name: "Markdown" }).click();
    await detail.getByRole("button", { name: /^Copy 3/ }).click();
    await expect.poll(() => suite.native.clipboard.length).toBe(2);
    expect(suite.native.clipboard[1].text).toBe(renderParts([...A.parts, ...C.parts, ...D.parts], "markdown").text);
    await expect.poll(() => toast(page).textContent()).toBe("Copied 3 captures as Markdown");
  });

  it("starts in the default format and copies one capture", async () => {
    const { A } = await four();
    await saveSetting(suite.native.db, "defaultFormat", "rich");
    const page = await openTimeline();
    await expect.poll(() => page.getByRole("tab", { selected: true }).textContent()).toBe("Rich");
    const detail = page.getByRole("region", { name: "Preview" });
    expect(await detail.locator(".detail-title").textContent()).toBe("Alpha notes");
    expect(await detail.locator(".detail-meta").textContent()).toMatch(/ at \d\d:\d\d( [AP]M)? · 5 words$/);
    await detail.getByRole("button", { name: /^Copy/ }).click();
    await expect
      .poll(() => suite.native.clipboard)
      .toEqual([{ text: renderParts(A.parts, "rich").text, html: renderParts(A.parts, "rich").html }]);
    await expect.poll(() => toast(page).textContent()).toBe("Copied as rich text");
  });

  it("shows a refused copy as an error toast", async () => {
    await four();
    suite.native.handle("clipboard:write_text", () => {
      throw "no owner";
    });
    const page = await openTimeline();
    await page.locator(".detail-copy").click();
    await expect.poll(() => toast(page).textContent()).toBe("The clipboard refused the copy: no owner");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
    expect(emitted()).not.toContain("captures-changed");
  });

  it("moves with Up and Down, selects all, and finds with Control+F", async () => {
    const { A, B, C, D } = await four();
    const page = await openTimeline();
    await expect.poll(() => selectedIds(page)).toEqual([A.id]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await selectedIds(page)).toEqual([C.id]);
    await page.keyboard.press("ArrowUp");
    expect(await selectedIds(page)).toEqual([B.id]);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await selectedIds(page)).toEqual([D.id]);
    // The new anchor is where Shift ranges start.
    await row(page, B.id).click({ modifiers: ["Shift"] });
    expect(await selectedIds(page)).toEqual([B.id, C.id, D.id]);

    await page.keyboard.press("Control+a");
    expect(await selectedIds(page)).toEqual([A.id, B.id, C.id, D.id]);
    expect(await page.evaluate(() => getSelection()?.toString())).toBe("");

    const search = page.getByRole("searchbox", { name: "Search captured text" });
    await search.fill("memo");
    await expect.poll(() => listed(page)).toEqual([D.id]);
    await page.getByRole("tab", { name: "Plain" }).focus();
    await page.keyboard.press("Control+f");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search captured text");
    expect(await search.evaluate((input: HTMLInputElement) => [input.selectionStart, input.selectionEnd])).toEqual([
      0, 4,
    ]);
    // Down leaves the field for the list; Escape in the field clears the search.
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("listbox");
    await search.focus();
    await page.keyboard.press("Escape");
    expect(await search.inputValue()).toBe("");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("listbox");
    await expect.poll(() => listed(page)).toHaveLength(4);
  });

  it("leaves Control+C to the browser while text is selected", async () => {
    await four();
    const page = await openTimeline();
    await page.locator(".preview").evaluate((element) => {
      const range = document.createRange();
      range.selectNodeContents(element);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
    });
    await page.keyboard.press("Control+c");
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toEqual([]);
  });

  it("offers the version control and summary only for cleaned captures", async () => {
    const { A, B } = await four();
    const cleaned: CleanedVersion = {
      cleaners: ["personal"],
      parts: [part([heading("Alpha notes"), paragraph("first [name] here")])],
      report: { cleaners: ["personal"], replaced: { name: 2 }, terms: 0, rewritten: 0, changed: null },
      at: new Date().toISOString(),
    };
    await setCleaned(suite.native.db, A.id, cleaned);
    const page = await openTimeline();
    const detail = page.getByRole("region", { name: "Preview" });
    await expect.poll(() => detail.locator(".version-summary").textContent()).toBe("2 details hidden");
    const preview = page.getByRole("tabpanel");
    expect(await preview.textContent()).toBe(renderParts(cleaned.parts, "plain").text);
    await detail.getByRole("radio", { name: "Original" }).click();
    expect(await preview.textContent()).toBe(renderParts(A.parts, "plain").text);
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.clipboard).toEqual([{ text: renderParts(A.parts, "plain").text }]);

    await row(page, B.id).click();
    expect(await detail.getByRole("radiogroup", { name: "Version" }).count()).toBe(0);
    // With several selected, the control shows when any is cleaned, without a summary.
    await row(page, A.id).click({ modifiers: ["Control"] });
    expect(await detail.getByRole("radiogroup", { name: "Version" }).count()).toBe(1);
    expect(await detail.locator(".version-summary").count()).toBe(0);
  });
});

describe("delete, undo and pin", () => {
  it("deletes without asking, selects the next capture, and Undo restores the same records", async () => {
    const { A, B, C, D } = await four();
    await setPinned(suite.native.db, C.id, true);
    const before = await allRows();
    const page = await openTimeline();
    await row(page, B.id).click();
    await row(page, C.id).click({ modifiers: ["Shift"] });
    await page.keyboard.press("Delete");
    await expect.poll(() => listed(page)).toEqual([A.id, D.id]);
    expect(await selectedIds(page)).toEqual([D.id]);
    expect(await page.locator(".toast.tone-info .toast-text").textContent()).toBe("2 captures deleted");
    expect(await suite.native.captureCount()).toBe(2);
    expect(emitted()).toContain("captures-changed");

    suite.native.events.length = 0;
    await page.locator(".toast:not(.is-leaving)").getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => listed(page)).toEqual([A.id, B.id, C.id, D.id]);
    expect(await selectedIds(page)).toEqual([B.id, C.id]);
    expect(await allRows()).toEqual(before);
    expect(emitted()).toEqual(["captures-changed"]);
  });

  it("selects the new last capture after deleting the last, and shows the empty state after deleting all", async () => {
    const { A, B, C, D } = await four();
    const before = await allRows();
    const page = await openTimeline();
    await row(page, D.id).click();
    await page.getByRole("button", { name: "Delete this capture" }).click();
    await expect.poll(() => listed(page)).toEqual([A.id, B.id, C.id]);
    expect(await selectedIds(page)).toEqual([C.id]);
    expect(await toast(page).textContent()).toBe("Capture deleted");

    await page.keyboard.press("Control+a");
    await page.keyboard.press("Backspace");
    await page.locator(".timeline-empty").waitFor();
    expect(await page.locator(".timeline-empty h2").textContent()).toBe("Nothing captured yet");
    await expect.poll(() => toast(page).textContent()).toBe("3 captures deleted");
    await page.locator(".toast:not(.is-leaving)").getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => listed(page)).toEqual([A.id, B.id, C.id]);
    expect(await selectedIds(page)).toEqual([A.id, B.id, C.id]);
    // D went with the first toast, whose Undo is gone: only the second delete came back.
    expect((await allRows()).length).toBe(3);
    expect(await allRows()).toEqual(before.slice(0, 3));
  });

  it("edits the search field instead of deleting while it has the focus", async () => {
    await four();
    const page = await openTimeline();
    const search = page.getByRole("searchbox", { name: "Search captured text" });
    await search.fill("alph");
    await expect.poll(() => listed(page)).toHaveLength(1);
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Delete");
    expect(await search.inputValue()).toBe("alp");
    await page.waitForTimeout(300);
    expect(await suite.native.captureCount()).toBe(4);
    expect(await page.locator(".toast").count()).toBe(0);
  });

  it("pins and unpins with their toasts", async () => {
    const { A } = await four();
    const page = await openTimeline();
    const pin = page.getByRole("region", { name: "Preview" }).getByRole("button", { name: "Pin" });
    expect(await pin.getAttribute("aria-pressed")).toBe("false");
    await pin.click();
    await expect.poll(() => toast(page).textContent()).toBe("Pinned. It stays whatever your retention setting.");
    await expect.poll(() => row(page, A.id).locator(".tag").allTextContents()).toEqual(["Pinned"]);
    expect((await suite.native.db.select("SELECT pinned FROM captures WHERE id = ?", [A.id]))[0].pinned).toBe(1);
    const unpin = page.getByRole("region", { name: "Preview" }).getByRole("button", { name: "Unpin" });
    expect(await unpin.getAttribute("aria-pressed")).toBe("true");
    await unpin.click();
    await expect.poll(() => toast(page).textContent()).toBe("Unpinned");
    expect((await suite.native.db.select("SELECT pinned FROM captures WHERE id = ?", [A.id]))[0].pinned).toBe(0);
  });

  it("copies once while a copy is in flight", async () => {
    await four();
    const held = gate();
    suite.native.handle("clipboard:write_text", async (args) => {
      await held.promise;
      suite.native.clipboard.push({ text: String(args.text) });
      return null;
    });
    const page = await openTimeline();
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.commands().filter((cmd) => cmd === "clipboard:write_text").length).toBe(1);
    held.open();
    await expect.poll(() => toast(page).textContent()).toBe("Copied as plain text");
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toHaveLength(1);
  });
});

describe("the feedback page", () => {
  it("asks for a few words, writes the report, and keeps a draft across sections", async () => {
    const page = await open("feedback");
    await page.getByRole("heading", { name: "Send feedback" }).waitFor();
    expect(await page.locator(".feedback-lead").textContent()).toBe(
      "Something broken, confusing or missing? Tell us. Your captures and timeline are never attached.",
    );
    await expect
      .poll(() => page.locator(".feedback-hint").textContent())
      .toBe("Includes Lumiscribe 0.3.1 and your system name, nothing else.");
    const message = page.getByRole("textbox", { name: "Message" });
    expect(await message.getAttribute("placeholder")).toBe("What happened, and what did you expect?");

    await message.fill("  ok ");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    expect(await page.getByRole("alert").textContent()).toBe("Write a few words first.");
    expect(suite.native.reports).toEqual([]);

    await message.fill("The copy button stays grey.");
    await page.getByRole("textbox", { name: /^Email/ }).fill(" me@example.com ");
    await page.getByRole("button", { name: "Captures" }).click();
    await page.getByRole("button", { name: "Send feedback" }).click();
    expect(await message.inputValue()).toBe("The copy button stays grey.");

    await page.getByRole("button", { name: "Send", exact: true }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Sent. Thanks, we read every one.");
    expect(suite.native.reports).toEqual([
      {
        kind: "feedback",
        message: "The copy button stays grey.\n\nApp 0.3.1 on linux",
        details: "Email: me@example.com",
      },
    ]);
    expect(await message.inputValue()).toBe("");
  });
});

// A page's clock belongs to its browser context and stays installed there: each of these tests drives time in a
// context of its own, with the clock paused so that only the test moves it.
describe("timed behaviour", () => {
  const clocked = { ownContext: true };

  it("searches 120 ms after the last change, at once when cleared, and shows no matches", async () => {
    const { B, D } = await four();
    const page = await openTimeline("timeline", clocked);
    await pauseClock(page);
    const before = likeQueries().length;
    const search = page.getByRole("searchbox", { name: "Search captured text" });
    await search.fill("q");
    await search.fill("qu");
    await search.fill("quarterly");
    // Effects run after the next frame (about 16 ms in), so the query is due at about 136 ms.
    await page.clock.runFor(100);
    await page.waitForTimeout(100);
    expect(likeQueries().length).toBe(before);
    await page.clock.runFor(60);
    await expect.poll(() => listed(page)).toEqual([B.id, D.id]);
    // Only the last text was looked up.
    expect(likeQueries().slice(before)).toEqual([["%quarterly%", 500]]);

    await search.fill("quarterly grew");
    await page.clock.runFor(200);
    await expect.poll(() => listed(page)).toEqual([B.id]);

    await search.fill("zebra");
    await page.clock.runFor(200);
    const state = page.locator(".timeline-empty .state-view");
    await expect.poll(() => state.locator("h2").textContent()).toBe("No matches");
    expect(await state.locator("p").textContent()).toBe("Nothing you've captured contains “zebra”.");

    const count = likeQueries().length;
    await state.getByRole("button", { name: "Clear search" }).click();
    // Cleared: the list comes back with the next frame, well before the search delay.
    await page.clock.runFor(40);
    await expect.poll(() => listed(page)).toHaveLength(4);
    expect(likeQueries().length).toBe(count + 1);
    expect(await search.inputValue()).toBe("");
  });

  it("keeps the undo toast for 8 seconds", async () => {
    const { A } = await four();
    const page = await openTimeline("timeline", clocked);
    await pauseClock(page);
    await page.keyboard.press("Delete");
    await expect.poll(() => toast(page).textContent()).toBe("Capture deleted");
    await page.clock.runFor(7_900);
    expect(await toast(page).count()).toBe(1);
    await page.clock.runFor(400);
    await expect.poll(() => page.locator(".toast").count()).toBe(0);
    expect(await row(page, A.id).count()).toBe(0);
  });

  it("says it didn't send when the report fails or takes longer than 8 seconds", async () => {
    const page = await open("feedback", clocked);
    const message = page.getByRole("textbox", { name: "Message" });
    suite.native.handle("report:write", () => {
      throw "cannot write /home/user/.local/share/app.lumiscribe/reports";
    });
    await message.fill("Something odd");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await expect
      .poll(() => page.locator(".feedback-outcome").textContent())
      .toBe("It didn't send. Check your connection and try again.");
    expect(await message.inputValue()).toBe("Something odd");

    const held = gate<string>();
    suite.native.handle("report:write", () => held.promise);
    await pauseClock(page);
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await expect.poll(() => page.locator("button[type=submit]").textContent()).toBe(" Sending");
    expect(await page.locator("button[type=submit]").isDisabled()).toBe(true);
    await page.clock.runFor(7_900);
    expect(await page.locator(".feedback-outcome").count()).toBe(0);
    await page.clock.runFor(200);
    await expect
      .poll(() => page.locator(".feedback-outcome").textContent())
      .toBe("It didn't send. Check your connection and try again.");
    held.open("/late");
    expect(await message.inputValue()).toBe("Something odd");
  });
});
