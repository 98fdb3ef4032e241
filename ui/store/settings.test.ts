import { beforeEach, describe, expect, it } from "vitest";
import { createTestDatabase } from "../test-support/migrations";
import type { DatabaseHandle } from "./database";
import {
  defaultSettings,
  autoCopyText,
  loadSettings,
  parseAutoCopy,
  parseCleanerList,
  readLastRegion,
  readSetting,
  regionFitsView,
  retentionOptions,
  reviseRefinement,
  saveSetting,
  structureOptions,
  type LastRegion,
} from "./settings";

let db: DatabaseHandle;

beforeEach(async () => {
  ({ db } = await createTestDatabase());
});

async function storeRaw(key: string, value: string) {
  await db.execute("INSERT INTO settings (key, value) VALUES (?, ?)", [key, value]);
}

describe("defaults", () => {
  it("an empty settings table on Linux gives the Linux defaults", async () => {
    await expect(loadSettings(db, "linux")).resolves.toEqual({
      captureShortcut: "Control+Shift+G",
      collectShortcut: "Control+Shift+Alt+G",
      defaultFormat: "plain",
      retentionDays: 30,
      launchAtLogin: false,
      cleaners: [],
      structure: "refined",
    });
  });

  it.each([
    ["macos", "Command+Shift+G", "Command+Shift+Alt+G"],
    ["windows", "Control+Shift+G", "Control+Shift+Alt+G"],
    ["", "Control+Shift+G", "Control+Shift+Alt+G"],
  ])("shortcuts on %j", (os, capture, collect) => {
    expect(defaultSettings(os)).toMatchObject({ captureShortcut: capture, collectShortcut: collect });
  });

  it("offers the structure choices in order", () => {
    expect(structureOptions.map((option) => [option.mode, option.label])).toEqual([
      ["refined", "Instant, then refined"],
      ["model", "Model only"],
      ["instant", "Instant only"],
    ]);
  });

  it("offers the retention choices in order", () => {
    expect(retentionOptions.map((option) => [option.days, option.label])).toEqual([
      [7, "7 days"],
      [30, "30 days"],
      [90, "90 days"],
      [0, "Forever"],
    ]);
  });
});

describe("reading stored values", () => {
  it.each([
    ["defaultFormat", "markdown", { defaultFormat: "markdown" }],
    ["defaultFormat", "Markdown", { defaultFormat: "plain" }],
    ["defaultFormat", "pdf", { defaultFormat: "plain" }],
    ["retentionDays", "7", { retentionDays: 7 }],
    ["retentionDays", " 90 ", { retentionDays: 90 }],
    ["retentionDays", "0", { retentionDays: 0 }],
    ["retentionDays", "", { retentionDays: 0 }],
    ["retentionDays", "45", { retentionDays: 30 }],
    ["retentionDays", "7.5", { retentionDays: 30 }],
    ["retentionDays", "forever", { retentionDays: 30 }],
    ["launchAtLogin", "true", { launchAtLogin: true }],
    ["launchAtLogin", "TRUE", { launchAtLogin: false }],
    ["launchAtLogin", "1", { launchAtLogin: false }],
    ["captureShortcut", "", { captureShortcut: "" }],
    ["captureShortcut", "Alt+Q", { captureShortcut: "Alt+Q" }],
    ["collectShortcut", "Super+C", { collectShortcut: "Super+C" }],
    ["cleaners", " tone ,secrets,tone,bogus", { cleaners: ["secrets", "tone"] }],
    ["structure", "model", { structure: "model" }],
    ["structure", "instant", { structure: "instant" }],
    ["structure", "Instant", { structure: "refined" }],
    ["structure", " model", { structure: "refined" }],
    ["structure", "", { structure: "refined" }],
  ])("%s stored as %j", async (key, value, expected) => {
    await storeRaw(key, value);
    await expect(loadSettings(db, "linux")).resolves.toMatchObject(expected);
  });

  it("leaves a row that fails its check as it is", async () => {
    await storeRaw("retentionDays", "45");
    await loadSettings(db, "linux");
    await expect(readSetting(db, "retentionDays")).resolves.toBe("45");
  });
});

describe("parseCleanerList", () => {
  it.each([
    ["", []],
    ["reword,tone,company,personal,secrets", ["secrets", "personal", "company", "tone", "reword"]],
    ["secrets,,secrets, ", ["secrets"]],
    ["Secrets,tone;reword", []],
  ])("%j", (text, ids) => {
    expect(parseCleanerList(text)).toEqual(ids);
  });
});

describe("parseAutoCopy", () => {
  it.each([
    ['{"id":7,"auto":"copied","message":null}', { id: 7, auto: "copied", message: null }],
    [
      '{"id":7,"auto":"clipboard","message":"The clipboard refused the copy: x"}',
      {
        id: 7,
        auto: "clipboard",
        message: "The clipboard refused the copy: x",
      },
    ],
    [
      '{"id":7,"auto":"copied","message":null,"refine":"kept"}',
      { id: 7, auto: "copied", message: null, refine: "kept" },
    ],
    ['{"id":7,"auto":"copied","message":null,"refine":"maybe"}', { id: 7, auto: "copied", message: null }],
    ['{"id":8,"auto":"copied","message":null}', null],
    ['{"id":"7","auto":"copied","message":null}', null],
    ['{"id":7}', null],
    ["[7]", null],
    ["not json", null],
    [null, null],
  ])("%s", (text, expected) => {
    expect(parseAutoCopy(text, 7)).toEqual(expected);
  });
});

describe("the refinement of the last capture", () => {
  const saved = { id: 4, auto: "copied" as const, message: null, refine: "refining" as const };

  it("is recorded in the stored outcome of that capture, keys in their order", async () => {
    await saveSetting(db, "lastAutoCopy", autoCopyText(saved));
    await expect(reviseRefinement(db, 4, "copied")).resolves.toBe(true);
    await expect(readSetting(db, "lastAutoCopy")).resolves.toBe(
      '{"id":4,"auto":"copied","message":null,"refine":"copied"}',
    );
  });

  it("never overwrites the outcome of a newer capture, nor writes one where there is none", async () => {
    await expect(reviseRefinement(db, 4, "failed")).resolves.toBe(false);
    await expect(readSetting(db, "lastAutoCopy")).resolves.toBeNull();
    const newer = autoCopyText({ id: 5, auto: "cleaning", message: null, refine: "refining" });
    await saveSetting(db, "lastAutoCopy", newer);
    await expect(reviseRefinement(db, 4, "failed")).resolves.toBe(false);
    await expect(readSetting(db, "lastAutoCopy")).resolves.toBe(newer);
  });

  it("leaves out the refinement of a capture that has none", () => {
    expect(autoCopyText({ id: 2, auto: "clipboard", message: "refused" })).toBe(
      '{"id":2,"auto":"clipboard","message":"refused"}',
    );
  });
});

describe("saveSetting and readSetting", () => {
  it.each([
    ["a list", "cleaners", ["secrets", "tone"], "secrets,tone"],
    ["an empty list", "cleaners", [], ""],
    ["a boolean", "launchAtLogin", true, "true"],
    ["a number", "retentionDays", 30, "30"],
    ["a text", "defaultFormat", "rich", "rich"],
  ])("encodes %s", async (_, key, value, text) => {
    await saveSetting(db, key as "cleaners", value as string[]);
    await expect(readSetting(db, key as "cleaners")).resolves.toBe(text);
  });

  it("replaces an earlier value, and an empty cleaner list reads back as no cleaners", async () => {
    await saveSetting(db, "cleaners", ["secrets"]);
    await saveSetting(db, "cleaners", []);
    await saveSetting(db, "retentionDays", 90);
    expect(await db.select("SELECT key, value FROM settings ORDER BY key")).toEqual([
      { key: "cleaners", value: "" },
      { key: "retentionDays", value: "90" },
    ]);
    await expect(loadSettings(db, "linux")).resolves.toMatchObject({ cleaners: [], retentionDays: 90 });
  });

  it("reads a missing key as null", async () => {
    await expect(readSetting(db, "onboarded")).resolves.toBeNull();
  });

  it("keeps values out of the SQL text", async () => {
    const hostile = "x'); DROP TABLE captures; --";
    await saveSetting(db, "captureShortcut", hostile);
    await expect(readSetting(db, "captureShortcut")).resolves.toBe(hostile);
    await expect(db.select("SELECT COUNT(*) AS n FROM captures")).resolves.toEqual([{ n: 0 }]);
  });
});

describe("the remembered region", () => {
  const region: LastRegion = { x: 10, y: 20, w: 300, h: 200, viewW: 1280, viewH: 720 };

  it.each([
    ["a complete record", JSON.stringify(region), region],
    ["extra keys", JSON.stringify({ ...region, extra: 1 }), region],
    ["no row", null, null],
    ["JSON null", "null", null],
    ["broken JSON", '{"x": 1,', null],
    ["a list", "[1,2,3,4,5,6]", null],
    ["a missing number", JSON.stringify({ ...region, viewH: undefined }), null],
    ["a number as text", JSON.stringify({ ...region, w: "300" }), null],
    ["an infinite number", '{"x":1e999,"y":0,"w":1,"h":1,"viewW":1,"viewH":1}', null],
  ])("%s", async (_, text, expected) => {
    if (text !== null) await storeRaw("lastRegion", text);
    await expect(readLastRegion(db)).resolves.toEqual(expected);
  });

  it.each([
    ["the same view", 1280, 720, true],
    ["a view 1 pixel narrower", 1279, 720, true],
    ["a view 1 pixel wider", 1281, 721, true],
    ["a view 2 pixels narrower", 1278, 720, false],
    ["a view 2 pixels lower", 1280, 722, false],
  ])("fits %s", (_, width, height, fits) => {
    expect(regionFitsView(region, width, height)).toBe(fits);
  });

  it.each([
    ["touching the right and bottom edges", { x: 980, y: 520, w: 300, h: 200 }, true],
    ["one pixel past the right edge", { x: 981, y: 0, w: 300, h: 200 }, false],
    ["one pixel past the bottom edge", { x: 0, y: 521, w: 300, h: 200 }, false],
  ])("a rectangle %s", (_, rect, fits) => {
    expect(regionFitsView({ ...region, ...rect }, 1280, 720)).toBe(fits);
  });
});
