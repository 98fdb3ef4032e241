// Properties of the settings store over generated stored texts and values: whatever the table holds, loading never
// throws and gives every setting a value of its own domain; what the program saves loads back the same; the
// remembered outcome of the automatic copy reads back whole, and only for its own capture. Seeded and bounded; the
// cases share one database whose settings table is emptied before each.

import fc from "fast-check";
import { beforeAll, describe, expect, it } from "vitest";
import { FORMATS } from "../render/render";
import { createTestDatabase } from "../test-support/migrations";
import type { DatabaseHandle } from "./database";
import {
  CLEANER_IDS,
  AUTO_COPY_OUTCOMES,
  REFINEMENTS,
  STRUCTURE_MODES,
  autoCopyText,
  loadSettings,
  parseAutoCopy,
  parseCleanerList,
  readLastRegion,
  retentionOptions,
  saveSetting,
  type LastAutoCopy,
  type Settings,
} from "./settings";

const SEED = 20261215;
const RUNS = { seed: SEED, numRuns: 150 };

let db: DatabaseHandle;

beforeAll(async () => {
  ({ db } = await createTestDatabase());
});

async function storeRaw(rows: [string, string][]): Promise<void> {
  await db.execute("DELETE FROM settings");
  for (const [key, value] of rows) {
    await db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", [key, value]);
  }
}

const KEYS = [
  "captureShortcut",
  "collectShortcut",
  "defaultFormat",
  "retentionDays",
  "launchAtLogin",
  "cleaners",
  "structure",
  "lastRegion",
  "lastAutoCopy",
  "onboarded",
] as const;

// Stored texts near the valid ones and far from them: the domain's own words with noise, numbers, lists, JSON.
const storedText = fc.oneof(
  fc.string(),
  fc.constantFrom(...FORMATS, ...STRUCTURE_MODES, ...CLEANER_IDS, "true", "false", "7", " 90 ", "30.0", "-0", "1e1"),
  fc
    .array(fc.constantFrom(...CLEANER_IDS, "", " secrets ", "SECRETS", "toString", "__proto__"), { maxLength: 8 })
    .map((ids) => ids.join(",")),
  fc.json(),
);

const cleaners = fc.subarray([...CLEANER_IDS]);
const settingsValue: fc.Arbitrary<Settings> = fc.record({
  captureShortcut: fc.string({ minLength: 1 }),
  collectShortcut: fc.string({ minLength: 1 }),
  defaultFormat: fc.constantFrom(...FORMATS),
  retentionDays: fc.constantFrom(...retentionOptions.map((option) => option.days)),
  launchAtLogin: fc.boolean(),
  cleaners,
  structure: fc.constantFrom(...STRUCTURE_MODES),
});

describe("loading settings", () => {
  it("gives every setting a value of its domain, whatever the table holds", async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(fc.tuple(fc.constantFrom(...KEYS), storedText), { maxLength: 12 }), async (rows) => {
        await storeRaw(rows);
        const settings = await loadSettings(db, "linux");
        expect(FORMATS).toContain(settings.defaultFormat);
        expect(retentionOptions.map((option) => option.days)).toContain(settings.retentionDays);
        expect(STRUCTURE_MODES).toContain(settings.structure);
        expect(typeof settings.launchAtLogin).toBe("boolean");
        // The cleaners are catalogue ids, each once, in catalogue order.
        expect(settings.cleaners).toEqual(CLEANER_IDS.filter((id) => settings.cleaners.includes(id)));
        expect(typeof settings.captureShortcut).toBe("string");
        expect(typeof settings.collectShortcut).toBe("string");
      }),
      RUNS,
    );
  });

  it("loads back what was saved", async () => {
    await fc.assert(
      fc.asyncProperty(settingsValue, async (value) => {
        await storeRaw([]);
        for (const key of Object.keys(value) as (keyof Settings)[]) await saveSetting(db, key, value[key]);
        const loaded = await loadSettings(db, "linux");
        expect(loaded).toEqual({ ...value, cleaners: CLEANER_IDS.filter((id) => value.cleaners.includes(id)) });
      }),
      RUNS,
    );
  });

  it("reads a cleaner list idempotently", () => {
    fc.assert(
      fc.property(storedText, (text) => {
        const once = parseCleanerList(text);
        expect(parseCleanerList(once.join(","))).toEqual(once);
      }),
      RUNS,
    );
  });

  it("reads a remembered region only when all six numbers are finite", async () => {
    await fc.assert(
      fc.asyncProperty(storedText, async (text) => {
        await storeRaw([["lastRegion", text]]);
        const region = await readLastRegion(db);
        if (region !== null) {
          expect(Object.keys(region).sort()).toEqual(["h", "viewH", "viewW", "w", "x", "y"]);
          for (const n of Object.values(region)) expect(Number.isFinite(n)).toBe(true);
        }
      }),
      RUNS,
    );
  });
});

describe("the automatic copy's remembered outcome", () => {
  const outcome: fc.Arbitrary<LastAutoCopy> = fc
    .record({
      id: fc.integer({ min: 1, max: 2 ** 40 }),
      auto: fc.constantFrom(...AUTO_COPY_OUTCOMES),
      message: fc.option(fc.string(), { nil: null }),
      refine: fc.option(fc.constantFrom(...REFINEMENTS), { nil: undefined }),
    })
    .map(({ refine, ...rest }) => (refine === undefined ? rest : { ...rest, refine }));

  it("reads back whole for its own capture and not at all for another", () => {
    fc.assert(
      fc.property(outcome, fc.integer({ min: 1, max: 2 ** 40 }), (value, other) => {
        const text = autoCopyText(value);
        expect(parseAutoCopy(text, value.id)).toEqual(value);
        if (other !== value.id) expect(parseAutoCopy(text, other)).toBeNull();
      }),
      RUNS,
    );
  });

  it("never reads a stored text into an outcome outside its domain", () => {
    const near = fc
      .record({
        id: fc.constant(7),
        auto: fc.oneof(fc.constantFrom(...AUTO_COPY_OUTCOMES), fc.string()),
        message: fc.oneof(fc.string(), fc.constant(null), fc.integer()),
        refine: fc.oneof(fc.constantFrom(...REFINEMENTS), fc.string()),
      })
      .map((value) => JSON.stringify(value));
    fc.assert(
      fc.property(fc.oneof(storedText, near), (text) => {
        const read = parseAutoCopy(text, 7);
        if (read === null) return;
        expect(read.id).toBe(7);
        expect(AUTO_COPY_OUTCOMES).toContain(read.auto);
        expect(read.message === null || typeof read.message === "string").toBe(true);
        if (read.refine !== undefined) expect(REFINEMENTS).toContain(read.refine);
      }),
      RUNS,
    );
  });
});
