// The collect window in headless Chromium: the list of areas and its keys, the stored session after every change,
// copying, cleaning, discarding and closing, and what a failed save leaves behind.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { scriptedRun } from "../../ui/clean/fixtures/scripted-run";
import { renderParts } from "../../ui/render/render";
import { deleteCapture, getCapture, setCleaned } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import type { OcrLine } from "../../ui/structure/input";
import { instantCapture } from "../../ui/structure/structure";
import type { Part } from "../../ui/structure/tree";
import { gate, SAMPLE_ANSWER } from "../../ui/test-support/fake-native";
import { heading, paragraph, part } from "../../ui/test-support/parts";
import { UNUSABLE_MODEL_ANSWERS, openScreen, pageAddress, screenSuite } from "./harness";

const suite = screenSuite();

const AREAS: Part[] = [
  part([heading("Alpha plan"), paragraph("Ship the first crate on Monday.")], {
    capturedAt: "2025-03-04T05:06:07.089Z",
  }),
  part([heading("Bravo table"), paragraph("Second area with numbers 12 and 40.")]),
  part([paragraph("Charlie closes the note without a heading.")]),
];
const [A, B, C] = AREAS;

async function open(): Promise<Page> {
  const page = await suite.open("#/collect", { viewport: { width: 360, height: 500 } });
  await page.waitForSelector(".collect");
  // The areas are listened for once the settings are read.
  await expect.poll(() => suite.native.commands()).toContain("app_info");
  return page;
}

async function send(...areas: Part[]): Promise<void> {
  for (const area of areas) await suite.screen.dispatch("collect-region", area);
}

/** The stored sessions as (id, the first line of each area, format, whether a cleaned version is kept). */
async function sessions() {
  const rows = await suite.native.db.select<{ id: number }>("SELECT id FROM captures WHERE kind = 'session'");
  return Promise.all(
    rows.map(async ({ id }) => {
      const capture = (await getCapture(suite.native.db, Number(id)))!;
      return {
        id: capture.id,
        areas: capture.parts.map((stored) => stored.blocks[0].lines[0].text),
        format: capture.format,
        cleaned: capture.cleaned !== null,
      };
    }),
  );
}

const firstLines = (...areas: Part[]) => areas.map((area) => area.blocks[0].lines[0].text);
const shownTitles = (page: Page) => page.locator(".area-snippet strong").allTextContents();
const chip = (page: Page) => page.locator(".status-chip");
const toast = (page: Page) => page.locator(".toast:not(.is-leaving) .toast-text");
const copyButton = (page: Page) => page.locator(".collect-copy");
const focusedLabel = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));

/** Makes the real database refuse one kind of write on the captures table, as a full disk would. */
async function refuse(write: "INSERT" | "UPDATE" | "DELETE", message = "database or disk is full") {
  await suite.native.db.execute(
    `CREATE TRIGGER refuse_${write.toLowerCase()} BEFORE ${write} ON captures BEGIN SELECT RAISE(ABORT, '${message}'); END`,
  );
}

async function allow(write: "INSERT" | "UPDATE" | "DELETE") {
  await suite.native.db.execute(`DROP TRIGGER refuse_${write.toLowerCase()}`);
}

describe("opening", () => {
  it("starts the first area's capture at once and offers the way to it, with the collect shortcut", async () => {
    await saveSetting(suite.native.db, "defaultFormat", "markdown");
    const page = await open();
    expect(suite.native.argsOf("start_capture")).toEqual([{ mode: "collect" }]);
    expect(await page.getByRole("dialog", { name: "Collect session" }).count()).toBe(1);
    expect(await chip(page).textContent()).toBe("Collecting");
    await expect
      .poll(() => page.locator(".collect-empty p").textContent())
      .toBe("Add the first area, or press CtrlShiftAltG.");
    const format = page.getByRole("radiogroup", { name: "Output format" });
    expect(await format.getByRole("radio", { checked: true }).textContent()).toBe("Markdown");
    expect(await page.getByRole("button", { name: "Discard session" }).isDisabled()).toBe(true);
    expect(await copyButton(page).isDisabled()).toBe(true);
    expect(await copyButton(page).textContent()).toBe("Copy allCtrlC");

    // Changing the format with no areas stores nothing, and Control+C copies nothing.
    await format.getByRole("radio", { name: "Plain" }).click();
    await page.keyboard.press("Control+c");

    await page.getByRole("button", { name: "Add the first area" }).click();
    await suite.screen.dispatch("collect-shortcut");
    await page.getByRole("button", { name: "Add area" }).click();
    await expect.poll(() => suite.native.argsOf("start_capture")).toHaveLength(4);
    expect(suite.native.argsOf("start_capture").every((args) => args.mode === "collect")).toBe(true);
    expect(await suite.native.captureCount()).toBe(0);
    expect(suite.native.clipboard).toEqual([]);
  });

  it("keeps an area sent before the window was listening", async () => {
    // The overlay can be quicker than the window's database: the area is held until the window listens.
    const page = await suite.open("#/collect", { viewport: { width: 360, height: 500 } });
    await suite.screen.dispatch("collect-region", A);
    await expect.poll(() => shownTitles(page)).toEqual(["Alpha plan"]);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A) })]);
  });

  it("says why a capture could not start", async () => {
    suite.native.handle("start_capture", () => {
      throw "Screen capture failed: no display";
    });
    const page = await open();
    await expect.poll(() => toast(page).textContent()).toBe("Screen capture failed: no display");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
  });
});

describe("the stored session", () => {
  it("follows every change in one row of kind session that keeps its id and time", async () => {
    const page = await open();
    await send(A, B, C);
    await expect
      .poll(() => shownTitles(page))
      .toEqual(["Alpha plan", "Bravo table", "Charlie closes the note without a heading."]);
    expect(await page.locator(".area-number").allTextContents()).toEqual(["1", "2", "3"]);
    expect(await page.locator(".area-snippet").first().textContent()).toBe(
      "Alpha plan Ship the first crate on Monday.",
    );
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B, C), format: "plain" })]);
    expect(await chip(page).textContent()).toBe("3 areas · saved");
    const [{ id }] = await sessions();
    const created = (await getCapture(suite.native.db, id))!.createdAt;
    expect(created).toBe(A.meta.capturedAt);
    expect(suite.native.events.filter((sent) => sent.event === "captures-changed")).toHaveLength(3);

    // A cleaned version no longer matches once the format (or the list) changes.
    await setCleaned(suite.native.db, id, {
      cleaners: ["secrets"],
      parts: AREAS,
      report: { cleaners: ["secrets"], replaced: {}, terms: 0, rewritten: 0, changed: null },
      at: "2025-03-04T06:00:00.000Z",
    });
    await page.getByRole("radio", { name: "Visual" }).click();
    await expect.poll(sessions).toEqual([{ id, areas: firstLines(A, B, C), format: "visual", cleaned: false }]);

    await page.getByRole("button", { name: "Remove area 2" }).click();
    await expect.poll(sessions).toEqual([{ id, areas: firstLines(A, C), format: "visual", cleaned: false }]);
    expect((await getCapture(suite.native.db, id))!.createdAt).toBe(created);
    expect(await chip(page).textContent()).toBe("2 areas · saved");

    // A payload that is no area changes nothing.
    await suite.screen.dispatch("collect-region", { blocks: "nope" });
    await page.waitForTimeout(100);
    expect(await shownTitles(page)).toEqual(["Alpha plan", "Charlie closes the note without a heading."]);
  });

  it("deletes the row when the last area goes, and makes a new one for the next area", async () => {
    const page = await open();
    await send(A);
    await expect.poll(sessions).toHaveLength(1);
    const [{ id: first }] = await sessions();
    await page.getByRole("button", { name: "Remove area 1" }).click();
    await expect.poll(sessions).toEqual([]);
    expect(await chip(page).textContent()).toBe("Collecting");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Add the first area");

    await send(B);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(B) })]);
    expect((await sessions())[0].id).not.toBe(first);
  });

  it("stores every area again when the session was deleted elsewhere meanwhile", async () => {
    const page = await open();
    await send(A, B);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B) })]);
    await deleteCapture(suite.native.db, (await sessions())[0].id);
    await send(C);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B, C) })]);
    expect(await chip(page).textContent()).toBe("3 areas · saved");
  });

  it.each([
    ["UPDATE", "a third area"],
    ["INSERT", "the first area"],
  ] as const)("keeps the stored session as it was when the database refuses %s for %s", async (write, _what) => {
    const page = await open();
    if (write === "UPDATE") {
      await send(A, B);
      await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B) })]);
    }
    const before = await suite.native.db.select("SELECT * FROM captures");
    await refuse(write);
    await send(C);

    await expect.poll(() => toast(page).textContent()).toBe("Couldn't save the session: database or disk is full");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
    const count = write === "UPDATE" ? 3 : 1;
    expect(await chip(page).textContent()).toBe(`${count} ${count === 1 ? "area" : "areas"} · not saved`);
    expect(await chip(page).getAttribute("class")).toContain("tone-err");
    expect(await suite.native.db.select("SELECT * FROM captures")).toEqual(before);
    expect(await shownTitles(page)).toHaveLength(count);

    // The next change saves the whole list.
    await allow(write);
    await page.getByRole("radio", { name: "Rich" }).click();
    const expected = write === "UPDATE" ? firstLines(A, B, C) : firstLines(C);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: expected, format: "rich" })]);
    expect(await chip(page).textContent()).toContain("· saved");
  });
});

describe("in the main window", () => {
  it("shows the session as one entry with its areas, and follows its changes", async () => {
    const collect = await open();
    await send(A, B, C);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B, C) })]);
    const [{ id }] = await sessions();
    // The native side broadcasts "captures-changed" to every window.
    const main = await openScreen(collect.context(), pageAddress("#/main/timeline"), suite.native);
    suite.native.handle("event:emit", async (args) => {
      await main.dispatch(String(args.event), args.payload);
      return null;
    });
    try {
      const entry = main.page.locator(".capture-row");
      await expect.poll(() => entry.count()).toBe(1);
      expect(await entry.getAttribute("data-id")).toBe(String(id));
      expect(await entry.locator(".row-title").textContent()).toBe("Alpha plan");
      expect(await entry.locator(".tag").allTextContents()).toEqual(["3 areas"]);
      const detail = main.page.getByRole("region", { name: "Preview" });
      expect(await detail.locator(".detail-meta").textContent()).toContain("· Collect session of 3 areas");
      expect(await main.page.getByRole("tabpanel").textContent()).toBe(renderParts(AREAS, "plain").text);

      await collect.getByRole("button", { name: "Remove area 2" }).click();
      await expect.poll(() => entry.locator(".tag").allTextContents()).toEqual(["2 areas"]);
      expect(await main.page.getByRole("tabpanel").textContent()).toBe(renderParts([A, C], "plain").text);
      expect(main.problems).toEqual([]);
    } finally {
      await main.page.close();
    }
  });
});

describe("reordering", () => {
  it("moves with the buttons and with Alt and the arrows, the focus staying with the moved area", async () => {
    const page = await open();
    await send(A, B, C);
    await expect.poll(() => shownTitles(page)).toHaveLength(3);
    expect(await page.getByRole("button", { name: "Move area 1 up" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Move area 3 down" }).isDisabled()).toBe(true);

    await page.getByRole("button", { name: "Move area 3 up" }).focus();
    await page.keyboard.press("Enter");
    await expect
      .poll(() => shownTitles(page))
      .toEqual(["Alpha plan", "Charlie closes the note without a heading.", "Bravo table"]);
    expect(await focusedLabel(page)).toBe("Move area 2 up");
    await page.keyboard.press("Enter");
    // At the top its Up button is disabled, so the focus moves to its Down button.
    await expect.poll(() => focusedLabel(page)).toBe("Move area 1 down");
    expect(await shownTitles(page)).toEqual([
      "Charlie closes the note without a heading.",
      "Alpha plan",
      "Bravo table",
    ]);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(C, A, B) })]);

    await page.keyboard.press("Alt+ArrowDown");
    await page.keyboard.press("Alt+ArrowDown");
    await page.keyboard.press("Alt+ArrowDown");
    await expect
      .poll(() => shownTitles(page))
      .toEqual(["Alpha plan", "Bravo table", "Charlie closes the note without a heading."]);
    expect(await focusedLabel(page)).toBe("Move area 3 up");
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A, B, C) })]);

    // Removing hands the focus to the area that takes the removed one's place.
    await page.getByRole("button", { name: "Remove area 2" }).click();
    await expect.poll(() => focusedLabel(page)).toBe("Remove area 2");
    expect(await shownTitles(page)).toEqual(["Alpha plan", "Charlie closes the note without a heading."]);
  });

  it("moves a row dragged with the pointer to where it is dropped, and a short press moves nothing", async () => {
    const page = await open();
    await send(A, B, C);
    await expect.poll(() => shownTitles(page)).toHaveLength(3);
    const rows = page.locator(".collect-area");
    const centre = async (i: number) => {
      const box = (await rows.nth(i).locator(".area-number").boundingBox())!;
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    };

    const third = await centre(2);
    await page.mouse.move(third.x, third.y);
    await page.mouse.down();
    await page.mouse.move(third.x, third.y + 2);
    await page.mouse.up();
    await page.waitForTimeout(100);
    expect(await shownTitles(page)).toEqual([
      "Alpha plan",
      "Bravo table",
      "Charlie closes the note without a heading.",
    ]);

    const first = await centre(0);
    await page.mouse.move(third.x, third.y);
    await page.mouse.down();
    await page.mouse.move(first.x, first.y - 10, { steps: 8 });
    expect(await rows.nth(2).getAttribute("class")).toContain("is-dragged");
    await page.mouse.up();
    await expect
      .poll(() => shownTitles(page))
      .toEqual(["Charlie closes the note without a heading.", "Alpha plan", "Bravo table"]);
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(C, A, B) })]);

    // Dropped between the second and the third row.
    const top = await centre(0);
    const last = await centre(2);
    await page.mouse.move(top.x, top.y);
    await page.mouse.down();
    await page.mouse.move(last.x, last.y - 20, { steps: 8 });
    await page.mouse.up();
    await expect
      .poll(() => shownTitles(page))
      .toEqual(["Alpha plan", "Charlie closes the note without a heading.", "Bravo table"]);
  });
});

describe("copying", () => {
  it("copies every area as one document in the chosen format, with Control+C or the button", async () => {
    const page = await open();
    await send(A, B);
    await expect.poll(() => shownTitles(page)).toHaveLength(2);
    await page.keyboard.press("Control+c");
    await expect.poll(() => suite.native.clipboard).toEqual([{ text: renderParts([A, B], "plain").text }]);
    expect(await toast(page).textContent()).toBe("Copied 2 areas as plain text");

    await page.getByRole("radio", { name: "Markdown" }).click();
    await page.getByRole("button", { name: "Move area 2 up" }).click();
    await copyButton(page).click();
    await expect.poll(() => suite.native.clipboard).toHaveLength(2);
    expect(suite.native.clipboard[1]).toEqual({ text: renderParts([B, A], "markdown").text });
    await expect.poll(() => toast(page).textContent()).toBe("Copied 2 areas as Markdown");

    await page.getByRole("radio", { name: "Rich" }).click();
    await page.getByRole("button", { name: "Remove area 2" }).click();
    await copyButton(page).click();
    await expect.poll(() => suite.native.clipboard).toHaveLength(3);
    const rich = renderParts([B], "rich");
    expect(suite.native.clipboard[2]).toEqual({ text: rich.text, html: rich.html });
    await expect.poll(() => toast(page).textContent()).toBe("Copied 1 area as rich text");
  });

  it("shows the clipboard's refusal and changes nothing", async () => {
    suite.native.handle("clipboard:write_text", () => {
      throw "no clipboard owner";
    });
    const page = await open();
    await send(A);
    await expect.poll(sessions).toHaveLength(1);
    await copyButton(page).click();
    await expect.poll(() => toast(page).textContent()).toBe("The clipboard refused the copy: no clipboard owner");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
    expect(await chip(page).textContent()).toBe("1 area · saved");
  });
});

// An area holding one secret (an access key).
const SECRET: Part = part([heading("Access notes"), paragraph("The key AKIAIOSFODNN7EXAMPLE opens the bucket.")]);

describe("cleaning", () => {
  it("cleans the areas, stores the cleaned version with the session and copies only that", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const requests = suite.native.scriptModel();
    const page = await open();
    await send(A, SECRET);
    await expect.poll(sessions).toEqual([expect.objectContaining({ cleaned: false })]);
    expect(await copyButton(page).textContent()).toBe("Clean and copyCtrlC");
    expect(await page.getByRole("button", { name: "Clean 1" }).count()).toBe(1);

    await copyButton(page).click();
    await expect.poll(() => toast(page).textContent()).toBe("Cleaned and copied 2 areas as plain text");
    expect(requests.map((request) => request.kind)).toEqual(["found"]);
    expect(suite.native.clipboard).toHaveLength(1);
    expect(suite.native.clipboard[0].text).toContain("The key [API key] opens the bucket.");
    expect(suite.native.clipboard[0].text).toContain("Ship the first crate on Monday.");
    const [{ id }] = await sessions();
    const stored = (await getCapture(suite.native.db, id))!;
    expect(stored.cleaned!.cleaners).toEqual(["secrets"]);
    expect(renderParts(stored.cleaned!.parts, "plain").text).toBe(suite.native.clipboard[0].text);
    expect(renderParts(stored.parts, "plain").text).toContain("AKIAIOSFODNN7EXAMPLE");
    expect(await page.locator(".cleaning-progress").count()).toBe(0);
  });

  it("shows the progress and Stop, and a stop copies and stores nothing", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets,personal");
    const waiting: (() => void)[] = [];
    suite.native.scriptModel({ found: () => new Promise((resolve) => waiting.push(() => resolve({ found: [] }))) });
    const page = await open();
    await send(SECRET);
    await expect.poll(sessions).toHaveLength(1);
    await page.keyboard.press("Control+c");
    await expect.poll(() => page.locator(".cleaning-line").textContent()).toBe("Hiding secrets · 1 of 3");
    expect(await page.getByRole("progressbar", { name: "Cleaning" }).getAttribute("aria-valuenow")).toBe("0");
    expect(await copyButton(page).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Add area" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Clean 2" }).isDisabled()).toBe(true);

    await page.getByRole("button", { name: "Stop" }).click();
    expect(await page.locator(".cleaning-progress").count()).toBe(0);
    waiting.shift()?.();
    await page.waitForTimeout(200);
    expect(suite.native.clipboard).toEqual([]);
    expect(await page.locator(".toast").count()).toBe(0);
    expect(await sessions()).toEqual([expect.objectContaining({ cleaned: false })]);
  });

  it("tells a cleaning failure in a toast and copies nothing", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    suite.native.scriptModel({ found: [{ fail: "The on-device model is not installed yet." }] });
    const page = await open();
    await send(SECRET);
    await expect.poll(sessions).toHaveLength(1);
    await copyButton(page).click();
    await expect
      .poll(() => toast(page).textContent())
      .toBe("The on-device model is not installed yet. Nothing was copied.");
    expect(await page.locator(".toast.tone-err").count()).toBe(1);
    expect(suite.native.clipboard).toEqual([]);
    expect(await sessions()).toEqual([expect.objectContaining({ cleaned: false })]);
  });

  it("stores the cleaners chosen in the window as the setting", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Clean", exact: true }).click();
    await page.getByRole("switch", { name: "Hide personal details" }).click();
    await expect.poll(() => suite.native.setting("cleaners")).toBe("personal");
    await expect.poll(() => suite.native.events.map((sent) => sent.event)).toContain("settings-changed");
    await page.keyboard.press("Escape");
    expect(await copyButton(page).textContent()).toBe("Clean and copyCtrlC");
    // Escape closed the popover, not the window.
    expect(suite.native.argsOf("close_window")).toEqual([]);
  });
});

describe("discarding and closing", () => {
  it("asks before discarding, deletes the session and closes the window", async () => {
    const page = await open();
    await send(A, B);
    await expect.poll(sessions).toHaveLength(1);
    await page.getByRole("button", { name: "Discard session" }).click();
    const sheet = page.getByRole("alertdialog");
    expect(await sheet.locator("h2").textContent()).toBe("Discard this session?");
    expect(await sheet.locator("p").textContent()).toBe("The 2 areas will be removed from Captures too.");

    // Escape and Control+C belong to the sheet while it is open.
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Escape");
    expect(await sheet.count()).toBe(0);
    expect(suite.native.argsOf("close_window")).toEqual([]);
    expect(suite.native.clipboard).toEqual([]);

    await page.getByRole("button", { name: "Discard session" }).click();
    await page.getByRole("button", { name: "Discard", exact: true }).click();
    await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "collect" }]);
    expect(await sessions()).toEqual([]);
  });

  it("stays open with the session stored when the delete is refused", async () => {
    const page = await open();
    await send(A);
    await expect.poll(sessions).toHaveLength(1);
    await refuse("DELETE");
    await page.getByRole("button", { name: "Discard session" }).click();
    await page.getByRole("button", { name: "Discard", exact: true }).click();
    await expect.poll(() => toast(page).textContent()).toBe("Couldn't save the session: database or disk is full");
    expect(await sessions()).toEqual([expect.objectContaining({ areas: firstLines(A) })]);
    await page.waitForTimeout(100);
    expect(suite.native.argsOf("close_window")).toEqual([]);
  });

  it.each([["Escape"], ["Done"]])(
    "closes with %s once the last change is stored, and a new window starts a new session",
    async (how) => {
      const page = await open();
      await send(A);
      await expect.poll(sessions).toHaveLength(1);
      // The database answers slowly: the window waits for it before it closes.
      const held = gate();
      suite.native.sqlGate = () => held.promise;
      await send(B);
      if (how === "Escape") await page.keyboard.press("Escape");
      else await page.getByRole("button", { name: "Close" }).click();
      await page.waitForTimeout(200);
      expect(suite.native.argsOf("close_window")).toEqual([]);
      suite.native.sqlGate = null;
      held.open();
      await expect.poll(() => suite.native.argsOf("close_window")).toEqual([{ label: "collect" }]);
      expect(await sessions()).toEqual([expect.objectContaining({ areas: firstLines(A, B) })]);

      const again = await open();
      expect(suite.native.argsOf("start_capture")).toHaveLength(2);
      expect(await again.locator(".collect-area").count()).toBe(0);
      await send(C);
      await expect.poll(sessions).toHaveLength(2);
      expect((await sessions()).map((session) => session.areas)).toEqual([firstLines(A, B), firstLines(C)]);
    },
  );
});

// Two recognised lines the quick layout reads as one paragraph and the model (SAMPLE_ANSWER) as a heading and a
// paragraph.
const LINES: OcrLine[] = [
  { text: "Quarterly report", box: { x: 0.05, y: 0.1, w: 0.35, h: 0.08 }, confidence: 0.96 },
  { text: "Revenue grew by four percent.", box: { x: 0.05, y: 0.22, w: 0.6, h: 0.08 }, confidence: 0.93 },
];
const laidOut = (capturedAt = "2025-03-04T08:00:00.000Z") =>
  instantCapture({ lines: LINES }, { width: 600, height: 200 }, "linux", new Date(capturedAt));
const INSTANT_TITLE = "Quarterly report Revenue grew by four percent.";
const REFINED_TITLE = "Quarterly report";

/** Holds every structuring run until the test lets it answer; counts the runs asked for. */
function holdModel(answer: () => string = () => SAMPLE_ANSWER) {
  const held = gate();
  let runs = 0;
  suite.native.handle("run_llama", async () => {
    runs++;
    await held.promise;
    return answer();
  });
  return { ...held, runs: () => runs };
}

/** Sends an area laid out at once, with the lines for the model. */
const sendLaidOut = (area: Part = laidOut()) => suite.screen.dispatch("collect-region", { part: area, lines: LINES });

const storedModels = async () => {
  const [session] = await sessions();
  if (!session) return null;
  const row = (await getCapture(suite.native.db, session.id))!;
  return { id: row.id, models: row.parts.map((stored) => stored.meta.modelId) };
};
const busyRows = (page: Page) => page.locator('.collect-area[aria-busy="true"]').count();

describe("areas laid out at once", () => {
  it("shows and stores the quick layout, then puts the model's structure in its place wherever the area moved", async () => {
    const model = holdModel();
    const page = await open();
    await sendLaidOut(laidOut("2025-03-04T08:00:00.000Z"));
    await send(B);
    await expect.poll(() => shownTitles(page)).toEqual([INSTANT_TITLE, "Bravo table"]);
    await expect.poll(storedModels).toEqual({ id: expect.any(Number), models: ["layout", "qwen3-4b-instruct-2507"] });
    const { id } = (await storedModels())!;
    expect(await busyRows(page)).toBe(1);
    expect(await chip(page).textContent()).toBe("2 areas · refining");

    await page.getByRole("button", { name: "Move area 1 down" }).click();
    await expect.poll(() => shownTitles(page)).toEqual(["Bravo table", INSTANT_TITLE]);
    model.open();
    await expect.poll(() => shownTitles(page)).toEqual(["Bravo table", REFINED_TITLE]);
    await expect.poll(storedModels).toEqual({ id, models: ["qwen3-4b-instruct-2507", "qwen3-4b-instruct-2507"] });
    expect(await busyRows(page)).toBe(0);
    expect(await chip(page).textContent()).toBe("2 areas · saved");
    const row = (await getCapture(suite.native.db, id))!;
    // The refined area keeps the moment it was captured, and so the session its time.
    expect(row.parts[1].meta.capturedAt).toBe("2025-03-04T08:00:00.000Z");
    expect(row.plainText).toContain("Quarterly report\n\nRevenue grew by four percent.");
    expect(model.runs()).toBe(1);
  });

  it("drops the refinement of a removed area and runs no model for one removed before its turn", async () => {
    const model = holdModel();
    const page = await open();
    await send(A);
    await sendLaidOut();
    await sendLaidOut();
    await expect.poll(() => shownTitles(page)).toEqual(["Alpha plan", INSTANT_TITLE, INSTANT_TITLE]);
    await expect.poll(() => model.runs()).toBe(1);
    // The second area is being refined, the third waits its turn: both go.
    await page.getByRole("button", { name: "Remove area 3" }).click();
    await page.getByRole("button", { name: "Remove area 2" }).click();
    await expect.poll(sessions).toEqual([expect.objectContaining({ areas: firstLines(A) })]);
    model.open();
    await page.waitForTimeout(300);
    expect(await shownTitles(page)).toEqual(["Alpha plan"]);
    expect(await sessions()).toEqual([expect.objectContaining({ areas: firstLines(A) })]);
    expect(model.runs()).toBe(1);

    // A discarded session stays discarded when a refinement ends afterwards.
    await sendLaidOut();
    await expect.poll(() => model.runs()).toBe(2);
    await page.getByRole("button", { name: "Discard session" }).click();
    await page.getByRole("button", { name: "Discard", exact: true }).click();
    await expect.poll(() => suite.native.commands()).toContain("close_window");
    await page.waitForTimeout(300);
    expect(await sessions()).toEqual([]);
  });

  it.each(UNUSABLE_MODEL_ANSWERS)("keeps the quick layout quietly after %s", async (_, answer) => {
    const model = holdModel(answer);
    const page = await open();
    await sendLaidOut();
    await expect.poll(storedModels).toEqual({ id: expect.any(Number), models: ["layout"] });
    const before = await suite.native.db.select("SELECT * FROM captures");
    model.open();
    await expect.poll(() => busyRows(page)).toBe(0);
    expect(await shownTitles(page)).toEqual([INSTANT_TITLE]);
    expect(await chip(page).textContent()).toBe("1 area · saved");
    expect(await suite.native.db.select("SELECT * FROM captures")).toEqual(before);
    expect(await page.locator(".toast").count()).toBe(0);
    expect(suite.native.reports).toEqual([]);
  });

  it("keeps the quick layout without asking the model when the model is no longer ready", async () => {
    suite.native.handle("model_status", () => ({ state: "missing", id: "", version: "", size: 0, error: null }));
    const model = holdModel();
    const page = await open();
    await sendLaidOut();
    await expect.poll(() => busyRows(page)).toBe(0);
    expect(await shownTitles(page)).toEqual([INSTANT_TITLE]);
    expect(model.runs()).toBe(0);
    expect(suite.native.reports).toEqual([]);
  });

  it("copies what is shown while the model refines, and leaves the clipboard to the user afterwards", async () => {
    const model = holdModel();
    const page = await open();
    await sendLaidOut();
    await expect.poll(storedModels).not.toBeNull();
    await page.keyboard.press("Control+c");
    await expect.poll(() => toast(page).textContent()).toBe("Copied 1 area as plain text");
    const copied = () => suite.native.clipboard.map((entry) => entry.text);
    expect(copied()).toEqual(["Quarterly report Revenue grew by four percent."]);

    model.open();
    await expect.poll(() => shownTitles(page)).toEqual([REFINED_TITLE]);
    expect(copied()).toHaveLength(1);
    await page.keyboard.press("Control+c");
    await expect.poll(copied).toHaveLength(2);
    expect(copied()[1]).toBe("Quarterly report\n\nRevenue grew by four percent.");
  });

  it("cleans only once every area is refined, so that the cleaned copy is of the final areas", async () => {
    await saveSetting(suite.native.db, "cleaners", "secrets");
    const held = gate();
    const cleaner = scriptedRun();
    // Structuring waits for the test; the cleaning's requests are answered at once.
    suite.native.handle("run_llama", async (args) => {
      const [prompt, schema] = [String(args.prompt), String(args.schema)];
      if (schema.includes('"blocks"')) {
        await held.promise;
        return SAMPLE_ANSWER;
      }
      return cleaner.run(prompt, schema, (args.args as string[] | undefined) ?? []);
    });
    const page = await open();
    await sendLaidOut();
    await expect.poll(storedModels).not.toBeNull();
    expect(await copyButton(page).isDisabled()).toBe(true);
    await page.keyboard.press("Control+c");
    await page.waitForTimeout(200);
    expect(cleaner.requests).toEqual([]);
    expect(suite.native.clipboard).toEqual([]);

    held.open();
    await expect.poll(() => copyButton(page).isDisabled()).toBe(false);
    await copyButton(page).click();
    await expect.poll(() => toast(page).textContent()).toBe("Cleaned and copied 1 area as plain text");
    expect(suite.native.clipboard.map((entry) => entry.text)).toEqual([
      "Quarterly report\n\nRevenue grew by four percent.",
    ]);
    const stored = (await getCapture(suite.native.db, (await storedModels())!.id))!;
    expect(stored.parts[0].meta.modelId).toBe("qwen3-4b-instruct-2507");
    expect(stored.cleaned).not.toBeNull();
  });
});

describe("with the overlay", () => {
  it("adds what the overlay reads, and nothing when it reads no text, fails to structure or is cancelled", async () => {
    await saveSetting(suite.native.db, "structure", "model");
    const collect = await open();
    await send(A);
    await expect.poll(sessions).toHaveLength(1);
    const before = await suite.native.db.select("SELECT * FROM captures");
    // The native side delivers "collect-region" to the collect window.
    suite.native.handle("event:emit_to", async (args) => {
      suite.native.events.push({ event: String(args.event), payload: args.payload, label: String(args.label) });
      if (args.label === "collect") await suite.screen.dispatch(String(args.event), args.payload);
      return null;
    });
    const overlay = await openScreen(collect.context(), pageAddress("#/overlay?mode=collect"), suite.native);
    const page = overlay.page;
    const phase = () => page.locator(".overlay").getAttribute("data-phase");
    const read = async () => {
      await expect.poll(phase).toBe("select");
      await page.mouse.move(100, 100);
      await page.mouse.down();
      await page.mouse.move(300, 200, { steps: 4 });
      await page.mouse.up();
    };
    try {
      suite.native.handle("capture_selection", () => ({ lines: [], width: 10, height: 10 }));
      await read();
      await expect.poll(phase).toBe("error");
      expect(await page.locator(".overlay-card h2").textContent()).toBe("No text found here");

      suite.native.handle("capture_selection", () => ({
        lines: [{ text: "Delta heading", box: { x: 0.1, y: 0.1, w: 0.5, h: 0.1 }, confidence: 0.9 }],
        width: 300,
        height: 120,
      }));
      suite.native.handle("run_llama", () => '{"blocks":[],"dropped":[]}');
      await page.reload();
      await read();
      await expect.poll(phase).toBe("error");
      expect(await page.locator(".overlay-card h2").textContent()).toBe("Couldn't lay this out");

      await page.reload();
      await expect.poll(phase).toBe("select");
      await page.keyboard.press("Escape");
      await expect.poll(() => suite.native.commands()).toContain("close_overlay");

      expect(await shownTitles(collect)).toEqual(["Alpha plan"]);
      expect(await chip(collect).textContent()).toBe("1 area · saved");
      expect(await suite.native.db.select("SELECT * FROM captures")).toEqual(before);

      suite.native.handle("run_llama", () => '{"blocks":[{"type":"heading","level":2,"lineIds":[0]}],"dropped":[]}');
      await page.reload();
      await read();
      await expect.poll(() => shownTitles(collect)).toEqual(["Alpha plan", "Delta heading"]);
      await expect.poll(sessions).toEqual([expect.objectContaining({ areas: ["Alpha plan", "Delta heading"] })]);

      // Instant, then refined: the area comes laid out at once and the collect window has the model refine it.
      await saveSetting(suite.native.db, "structure", "refined");
      suite.native.handle("capture_selection", () => ({ lines: LINES, width: 600, height: 200 }));
      const model = holdModel();
      await page.reload();
      await read();
      await expect.poll(() => shownTitles(collect)).toEqual(["Alpha plan", "Delta heading", INSTANT_TITLE]);
      expect(await busyRows(collect)).toBe(1);
      model.open();
      await expect.poll(() => shownTitles(collect)).toEqual(["Alpha plan", "Delta heading", REFINED_TITLE]);
      await expect.poll(storedModels).toEqual({
        id: expect.any(Number),
        models: [expect.any(String), expect.any(String), "qwen3-4b-instruct-2507"],
      });
      expect(overlay.problems).toEqual([]);
    } finally {
      await page.close();
    }
  });
});
