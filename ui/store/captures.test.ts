import { beforeEach, describe, expect, it } from "vitest";
import { createTestDatabase } from "../test-support/migrations";
import { block, heading, paragraph, part, storedCapture } from "../test-support/parts";
import type { Part } from "../structure/tree";
import type { DatabaseHandle } from "./database";
import {
  captureTitle,
  capturePlainText,
  deleteAllCaptures,
  deleteCapture,
  getCapture,
  getCaptures,
  insertCapture,
  listCaptures,
  partsOf,
  refineCapture,
  replaceSessionParts,
  restoreCapture,
  setCleaned,
  setPinned,
  sumParts,
  type Capture,
  type CleanedVersion,
} from "./captures";
import { countExpired, purgeExpired, retentionCutoff } from "./retention";

let db: DatabaseHandle;

beforeEach(async () => {
  ({ db } = await createTestDatabase());
});

const at = (iso: string) => ({ capturedAt: iso });

function cleanedOf(parts: Part[]): CleanedVersion {
  return {
    cleaners: ["secrets"],
    parts,
    report: { cleaners: ["secrets"], replaced: { password: 1 }, terms: 0, rewritten: 0, changed: null },
    at: "2025-03-05T00:00:00.000Z",
  };
}

async function save(text: string, options: { when?: string; pinned?: boolean } = {}): Promise<number> {
  const id = await insertCapture(db, {
    parts: [part([paragraph(text)], at(options.when ?? "2025-03-04T05:06:07.089Z"))],
    format: "plain",
  });
  if (options.pinned) await setPinned(db, id, true);
  return id;
}

describe("insertCapture", () => {
  it("stores the sums, the plain rendering and the compact tree of all parts, dated by the first part", async () => {
    const parts = [
      part([heading("Release"), paragraph("We agreed to ship on Fri-", "day.")], at("2025-03-04T05:06:07.089Z")),
      part([block("list", ["• Write the changelog", "• Tag it"])], {
        capturedAt: "2025-03-04T06:00:00.000Z",
        os: "macos",
        modelId: "other",
      }),
    ];
    const id = await insertCapture(db, { parts, format: "markdown", kind: "session" });
    const [row] = await db.select("SELECT * FROM captures WHERE id = ?", [id]);
    expect(row).toEqual({
      id,
      created_at: "2025-03-04T05:06:07.089Z",
      kind: "session",
      format: "markdown",
      word_count: 1 + 6 + 5,
      line_count: 1 + 2 + 2,
      block_count: 3,
      os: "linux",
      model_id: "qwen3-4b-instruct-2507",
      model_version: "q4_k_m-1",
      plain_text: "Release\n\nWe agreed to ship on Friday.\n\n- Write the changelog\n- Tag it",
      tree_json: JSON.stringify(parts),
      pinned: 0,
      source_name: null,
      clean_json: null,
    });
    expect(row.tree_json).not.toMatch(/\s"|": /);
    expect(sumParts(parts)).toEqual({ words: 12, lines: 5, blocks: 3, plain: row.plain_text });
  });

  it("gives new ids that are never reused, and reads back what it stored", async () => {
    const parts = [part([paragraph("Quarterly numbers")])];
    const first = await insertCapture(db, { parts, format: "visual", kind: "document", sourceName: "q3.pdf" });
    await deleteCapture(db, first);
    const second = await insertCapture(db, { parts, format: "plain" });
    expect(second).toBeGreaterThan(first);
    await expect(getCapture(db, second)).resolves.toMatchObject({
      id: second,
      kind: "capture",
      format: "plain",
      parts,
      pinned: false,
      sourceName: null,
      cleaned: null,
    });
  });

  it("refuses an empty list of parts, for sessions too", async () => {
    await expect(insertCapture(db, { parts: [], format: "plain" })).rejects.toThrow("Nothing to save");
    const id = await save("one area");
    await expect(replaceSessionParts(db, id, [], "plain")).rejects.toThrow("Nothing to save");
  });

  it("fails when the database reports no new id", async () => {
    const silent: DatabaseHandle = {
      select: db.select,
      execute: async (sql, params) => ({ ...(await db.execute(sql, params)), lastInsertId: null }),
    };
    await expect(insertCapture(silent, { parts: [part([paragraph("x")])], format: "plain" })).rejects.toThrow(
      "The capture could not be saved",
    );
  });

  it("passes database errors through", async () => {
    const bad = part([paragraph("x")]);
    await expect(insertCapture(db, { parts: [bad], format: "pdf" as "plain" })).rejects.toMatch(/CHECK constraint/);
  });
});

describe("reading captures", () => {
  it("getCapture of a missing id gives null", async () => {
    await expect(getCapture(db, 99)).resolves.toBeNull();
  });

  it("getCaptures follows the given order and skips ids without a row", async () => {
    const ids: number[] = [];
    for (let i = 0; i < 9; i++) ids.push(await save(`entry ${i + 1}`));
    await deleteCapture(db, 3);
    const found = await getCaptures(db, [5, 3, 9]);
    expect(found.map((capture) => capture.id)).toEqual([5, 9]);
    await expect(getCaptures(db, [])).resolves.toEqual([]);
  });

  it.each([
    ["tree_json", "[{", /Capture \d+ could not be read: its stored block tree is not valid JSON/],
    ["tree_json", '{"blocks":[]}', /its stored block tree is not a list of parts/],
    ["tree_json", "[1,2]", /its stored block tree is not a list of parts/],
    ["clean_json", "{not json", /its stored cleaned version is not valid JSON/],
    ["clean_json", '{"cleaners":[]}', /its stored cleaned version has no list of parts/],
  ])("a row whose %s holds %j fails its read with a clear error", async (column, text, message) => {
    const good = await save("still fine", { when: "2025-01-01T00:00:00.000Z" });
    const broken = await save("broken", { when: "2025-02-01T00:00:00.000Z" });
    await db.execute(`UPDATE captures SET ${column} = ? WHERE id = ?`, [text, broken]);
    await expect(getCapture(db, broken)).rejects.toThrow(message);
    await expect(listCaptures(db)).rejects.toThrow(message);
    await expect(getCapture(db, good)).resolves.toMatchObject({ id: good });
  });

  it("reads an empty clean_json as no cleaned version and any non-zero pin as pinned", async () => {
    const id = await save("text");
    await db.execute("UPDATE captures SET clean_json = '', pinned = 2 WHERE id = ?", [id]);
    await expect(getCapture(db, id)).resolves.toMatchObject({ cleaned: null, pinned: true });
  });
});

describe("listCaptures", () => {
  const texts = [
    "Budget review for March",
    "100% of the budget",
    "100 percent done",
    "snake_case names",
    "snakeXcase names",
    "C:\\temp\\notes",
    "C:temp notes",
    "ümlaut Straße",
  ];

  beforeEach(async () => {
    for (const [i, text] of texts.entries()) {
      await save(text, { when: `2025-03-0${i + 1}T00:00:00.000Z`, pinned: i % 2 === 0 });
    }
  });

  const found = async (options: Parameters<typeof listCaptures>[1]) =>
    (await listCaptures(db, options)).map((capture) => capture.plainText);

  it.each([
    ["", texts.slice().reverse()],
    [" \t\n ", texts.slice().reverse()],
    ["budget", ["100% of the budget", "Budget review for March"]],
    ["BUDGET march", ["Budget review for March"]],
    ["march budget", ["Budget review for March"]],
    ["  budget   100  ", ["100% of the budget"]],
    ["100%", ["100% of the budget"]],
    ["%", ["100% of the budget"]],
    ["snake_case", ["snake_case names"]],
    ["_", ["snake_case names"]],
    ["C:\\temp", ["C:\\temp\\notes"]],
    ["\\", ["C:\\temp\\notes"]],
    ["Straße", ["ümlaut Straße"]],
    ["nothing-like-this", []],
  ])("search %j", async (search, expected) => {
    expect(await found({ search })).toEqual(expected);
  });

  it("searches the stored original text, not a cleaned version", async () => {
    const [first] = await listCaptures(db, { search: "March" });
    await setCleaned(db, first.id, cleanedOf([part([paragraph("[redacted]")])]));
    expect(await found({ search: "March" })).toEqual(["Budget review for March"]);
    expect(await found({ search: "redacted" })).toEqual([]);
  });

  it("lists only pinned entries on request, combined with a search", async () => {
    expect(await found({ pinned: true })).toEqual([texts[6], texts[4], texts[2], texts[0]]);
    expect(await found({ pinned: true, search: "names" })).toEqual(["snakeXcase names"]);
  });

  it("puts entries of the same time highest id first and honours the limit", async () => {
    const a = await save("tie a", { when: "2026-01-01T00:00:00.000Z" });
    const b = await save("tie b", { when: "2026-01-01T00:00:00.000Z" });
    expect((await listCaptures(db, { limit: 3 })).map((capture) => capture.id)).toEqual([b, a, texts.length]);
  });
});

describe("the newest 500", () => {
  it("are what the timeline lists when there are more", async () => {
    const { db: big, raw } = await createTestDatabase();
    const tree = JSON.stringify([part([paragraph("x")])]);
    const insert = raw.prepare(
      "INSERT INTO captures (created_at, kind, format, word_count, line_count, block_count, os, model_id, " +
        "model_version, plain_text, tree_json) VALUES (?, 'capture', 'plain', 1, 1, 1, 'linux', 'm', 'v', 'x', ?)",
    );
    const base = Date.UTC(2025, 0, 1);
    for (let i = 0; i < 520; i++) insert.run([new Date(base + i * 60_000).toISOString(), tree]);
    insert.free();
    const listed = await listCaptures(big);
    expect(listed).toHaveLength(500);
    expect(listed[0].createdAt).toBe(new Date(base + 519 * 60_000).toISOString());
    expect(listed[499].createdAt).toBe(new Date(base + 20 * 60_000).toISOString());
  });
});

describe("changing entries", () => {
  it("a session saved with three areas, then two, keeps its id and date and loses its cleaned version", async () => {
    const areas = ["first area", "second area", "third area"].map((text, i) =>
      part([paragraph(text)], at(`2025-03-04T05:0${i}:00.000Z`)),
    );
    const id = await insertCapture(db, { parts: areas, format: "plain", kind: "session" });
    await setCleaned(db, id, cleanedOf(areas));
    await replaceSessionParts(db, id, [areas[1], areas[2]], "rich");
    const session = await getCapture(db, id);
    expect(session).toMatchObject({
      id,
      createdAt: "2025-03-04T05:00:00.000Z",
      kind: "session",
      format: "rich",
      wordCount: 4,
      lineCount: 2,
      blockCount: 2,
      plainText: "second area\n\nthird area",
      parts: [areas[1], areas[2]],
      cleaned: null,
    });
  });

  it("stores and forgets a cleaned version, which then decides the parts, the text and the title", async () => {
    const id = await insertCapture(db, {
      parts: [part([heading("Login for prod"), paragraph("password hunter2")])],
      format: "plain",
    });
    const cleanParts = [part([heading("Login"), paragraph("password [PASSWORD 1]")])];
    await setCleaned(db, id, cleanedOf(cleanParts));
    const cleaned = (await getCapture(db, id))!;
    expect(cleaned.cleaned).toEqual(cleanedOf(cleanParts));
    expect(partsOf(cleaned)).toEqual(cleanParts);
    expect(partsOf(cleaned, "original")).toEqual(cleaned.parts);
    expect(capturePlainText(cleaned)).toBe("Login\n\npassword [PASSWORD 1]");
    expect(captureTitle(cleaned)).toBe("Login");
    await setCleaned(db, id, null);
    const plain = (await getCapture(db, id))!;
    expect(plain.cleaned).toBeNull();
    expect(capturePlainText(plain)).toBe("Login for prod\n\npassword hunter2");
    expect(captureTitle(plain)).toBe("Login for prod");
  });

  it("deleting and restoring gives back the same id, pin state and cleaned version", async () => {
    const before = await save("keep me");
    const id = await save("restore me", { pinned: true });
    const after = await save("newer one", { when: "2025-04-01T00:00:00.000Z" });
    await setCleaned(db, id, cleanedOf([part([paragraph("restored")])]));
    const record = (await getCapture(db, id))!;
    await deleteCapture(db, id);
    await expect(getCapture(db, id)).resolves.toBeNull();
    await restoreCapture(db, record);
    await expect(getCapture(db, id)).resolves.toEqual(record);
    expect((await listCaptures(db)).map((capture) => capture.id)).toEqual([after, id, before]);
    await expect(restoreCapture(db, record)).rejects.toMatch(/UNIQUE constraint/);
  });

  it("deleting all captures keeps the pinned ones and counts the rest", async () => {
    await save("a");
    const pinned = await save("b", { pinned: true });
    await save("c");
    await expect(deleteAllCaptures(db)).resolves.toBe(2);
    expect((await listCaptures(db)).map((capture) => capture.id)).toEqual([pinned]);
    await setPinned(db, pinned, false);
    await expect(deleteAllCaptures(db)).resolves.toBe(1);
  });
});

describe("refining an instant capture", () => {
  const instant = part([paragraph("Harbour Notes", "The ferry leaves at seven.")], {
    capturedAt: "2025-05-01T08:00:00.000Z",
    modelId: "layout",
    modelVersion: "1",
  });
  const refined = part([heading("Harbour Notes"), paragraph("The ferry leaves at seven.")], {
    capturedAt: "2025-05-01T08:00:00.000Z",
  });

  it("updates the same row: counts, model, plain text and tree follow; id, time, format and pin stay", async () => {
    const older = await save("older entry", { when: "2025-04-01T00:00:00.000Z" });
    const id = await insertCapture(db, { parts: [instant], format: "rich" });
    await setPinned(db, id, true);
    await expect(refineCapture(db, id, refined)).resolves.toBe(true);
    expect(await getCapture(db, id)).toEqual({
      id,
      createdAt: "2025-05-01T08:00:00.000Z",
      kind: "capture",
      format: "rich",
      wordCount: 7,
      lineCount: 2,
      blockCount: 2,
      os: "linux",
      modelId: "qwen3-4b-instruct-2507",
      modelVersion: "q4_k_m-1",
      plainText: "Harbour Notes\n\nThe ferry leaves at seven.",
      parts: [refined],
      pinned: true,
      sourceName: null,
      cleaned: null,
    });
    // No second timeline entry, and the search finds the refined text.
    expect((await listCaptures(db)).map((capture) => capture.id)).toEqual([id, older]);
    expect((await listCaptures(db, { search: "notes ferry" })).map((capture) => capture.id)).toEqual([id]);
  });

  it.each([
    ["a deleted capture", async (id: number) => deleteCapture(db, id)],
    ["a capture cleaned meanwhile", async (id: number) => setCleaned(db, id, cleanedOf([instant]))],
    ["a capture already refined", async (id: number) => void (await refineCapture(db, id, refined))],
  ])("leaves %s as it is", async (_name, meanwhile) => {
    const id = await insertCapture(db, { parts: [instant], format: "plain" });
    await meanwhile(id);
    const before = await getCapture(db, id);
    const other = part([paragraph("something else entirely")]);
    await expect(refineCapture(db, id, other)).resolves.toBe(false);
    await expect(getCapture(db, id)).resolves.toEqual(before);
    expect(await listCaptures(db)).toHaveLength(before === null ? 0 : 1);
  });
});

describe("retention", () => {
  const now = new Date("2025-06-10T12:00:00.000Z");

  it.each([
    [7, "2025-06-03T12:00:00.000Z"],
    [30, "2025-05-11T12:00:00.000Z"],
    [90, "2025-03-12T12:00:00.000Z"],
    [0, "2025-06-10T12:00:00.000Z"],
  ])("the cut-off for %d days", (days, cutoff) => {
    expect(retentionCutoff(days, now)).toBe(cutoff);
  });

  it("deletes unpinned entries older than the cut-off and keeps the one exactly at it", async () => {
    const old = await save("eight days ago", { when: "2025-06-02T12:00:00.000Z" });
    const edge = await save("exactly seven days", { when: "2025-06-03T12:00:00.000Z" });
    const justOver = await save("a millisecond over", { when: "2025-06-03T11:59:59.999Z" });
    const pinned = await save("a hundred days ago", { when: "2025-03-02T12:00:00.000Z", pinned: true });
    const fresh = await save("today", { when: "2025-06-10T11:00:00.000Z" });
    await expect(countExpired(db, 7, now)).resolves.toBe(2);
    await expect(purgeExpired(db, 7, now)).resolves.toBe(2);
    expect((await listCaptures(db)).map((capture) => capture.id)).toEqual([fresh, edge, pinned]);
    expect([old, justOver]).not.toContain(edge);
    await expect(countExpired(db, 7, now)).resolves.toBe(0);
    await expect(purgeExpired(db, 7, now)).resolves.toBe(0);
  });

  it("keeps everything forever without asking the database", async () => {
    const refuses: DatabaseHandle = {
      select: () => Promise.reject("no query expected"),
      execute: () => Promise.reject("no query expected"),
    };
    await expect(countExpired(refuses, 0, now)).resolves.toBe(0);
    await expect(purgeExpired(refuses, 0, now)).resolves.toBe(0);
  });
});

describe("captureTitle", () => {
  const capture = (parts: Part[], extra: Partial<Capture> = {}): Capture =>
    storedCapture(parts, { kind: "capture", source_name: extra.sourceName ?? null });

  it.each([
    [
      "the first heading's lines joined",
      [part([paragraph("intro"), block("heading", ["Two-line", "title"])])],
      {},
      "Two-line title",
    ],
    [
      "the first heading of the first part that has one",
      [part([paragraph("no heading")]), part([heading("Second")])],
      {},
      "Second",
    ],
    [
      "only the first heading of a part",
      [part([heading(" "), heading("Later")]), part([heading("Next part")])],
      {},
      "Next part",
    ],
    ["a document's file name", [part([paragraph("body text")])], { sourceName: "report.pdf" }, "report.pdf"],
    ["the first non-empty plain line", [part([block("code", ["", "   ", "  let x = 1;", "y"])])], {}, "let x = 1;"],
    ["a capture without any text", [part([])], {}, "Empty capture"],
  ])("is %s", (_, parts, extra, title) => {
    expect(captureTitle(capture(parts, extra))).toBe(title);
  });
});
