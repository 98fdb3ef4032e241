import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Capture, CleanedVersion } from "../../store/captures";
import { renderParts } from "../../render/render";
import { heading, paragraph, part } from "../../test-support/parts";
import {
  clickSelection,
  copiedText,
  dayLabel,
  deletedText,
  detailMeta,
  emptyState,
  groupByDay,
  keepSelection,
  selectAll,
  selectionAt,
  snippetOf,
  stepSelection,
  tagsOf,
  timeLabel,
  timelineKey,
  type KeyContext,
  type Selection,
} from "./timeline";

/** A local time; the labels are about the user's calendar, not UTC. */
const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

function capture(extra: Partial<Capture> = {}, blocks = [heading("Release plan"), paragraph("Ship on Friday.")]) {
  const parts = [part(blocks)];
  return {
    id: 1,
    createdAt: at(2025, 3, 4).toISOString(),
    kind: "capture",
    format: "plain",
    wordCount: parts[0].meta.wordCount,
    lineCount: parts[0].meta.lineCount,
    blockCount: parts[0].meta.blockCount,
    os: "linux",
    modelId: "m",
    modelVersion: "v",
    plainText: renderParts(parts, "plain").text,
    parts,
    pinned: false,
    sourceName: null,
    cleaned: null,
    ...extra,
  } as Capture;
}

describe("day labels", () => {
  const now = at(2025, 3, 12, 0, 1); // Wednesday 12 March 2025, 00:01
  it.each([
    ["a moment ago", at(2025, 3, 12, 0, 0), "Today"],
    ["yesterday at 23:59", at(2025, 3, 11, 23, 59), "Yesterday"],
    ["yesterday just after midnight", at(2025, 3, 11, 0, 0), "Yesterday"],
    ["later today (clock skew)", at(2025, 3, 12, 18, 0), "Today"],
    ["tomorrow (clock skew)", at(2025, 3, 13, 9, 0), "Today"],
    ["two days ago", at(2025, 3, 10, 8, 0), "Monday"],
    ["six days ago", at(2025, 3, 6, 8, 0), "Thursday"],
    ["seven days ago", at(2025, 3, 5, 8, 0), "March 5"],
    ["earlier this year", at(2025, 1, 2, 8, 0), "January 2"],
    ["last year", at(2024, 12, 30, 8, 0), "December 30, 2024"],
  ])("%s reads %j", (_name, created, label) => {
    expect(dayLabel(created.toISOString(), now, "en-US")).toBe(label);
  });

  it("labels a stored time that does not parse with nothing rather than failing", () => {
    expect(dayLabel("yesterday", now, "en-US")).toBe("");
    expect(timeLabel("", "en-US")).toBe("");
  });

  it("uses the locale's weekday and month names", () => {
    expect(dayLabel(at(2025, 3, 10), now, "de-DE")).toBe("Montag");
    expect(dayLabel(at(2024, 3, 10), now, "de-DE")).toBe("10. März 2024");
  });

  describe("across a change of daylight saving time", () => {
    let zone: string | undefined;
    beforeAll(() => {
      zone = process.env.TZ;
      process.env.TZ = "Europe/Berlin";
    });
    afterAll(() => {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });

    // Clocks went forward on 30 March 2025 and back on 26 October 2025 in Berlin: those days are 23 and 25 hours.
    // The dates are built inside the test, once the zone is in force.
    it.each([
      [[2025, 3, 30, 0, 30], [2025, 3, 31, 0, 10], "Yesterday"],
      [[2025, 3, 29, 23, 59], [2025, 3, 31, 0, 10], "Saturday"],
      [[2025, 10, 26, 0, 30], [2025, 10, 27, 23, 50], "Yesterday"],
      [[2025, 10, 25, 23, 30], [2025, 10, 26, 23, 50], "Yesterday"],
      [[2025, 10, 25, 0, 10], [2025, 10, 27, 23, 50], "Saturday"],
    ] as const)("%j seen at %j reads %j", (created, seen, label) => {
      const local = ([y, m, d, h, min]: readonly number[]) => at(y, m, d, h, min);
      expect(local(created).getTimezoneOffset()).not.toBe(local(seen).getTimezoneOffset());
      expect(dayLabel(local(created).toISOString(), local(seen), "en-US")).toBe(label);
    });
  });

  it("groups consecutive captures of the same day", () => {
    const list = [
      capture({ id: 4, createdAt: at(2025, 3, 12, 0, 0).toISOString() }),
      capture({ id: 3, createdAt: at(2025, 3, 11, 23, 0).toISOString() }),
      capture({ id: 2, createdAt: at(2025, 3, 11, 9, 0).toISOString() }),
      capture({ id: 1, createdAt: at(2024, 3, 11, 9, 0).toISOString() }),
    ];
    expect(
      groupByDay(list, now, "en-US").map((group) => [group.label, group.captures.map((entry) => entry.id)]),
    ).toEqual([
      ["Today", [4]],
      ["Yesterday", [3, 2]],
      ["March 11, 2024", [1]],
    ]);
  });
});

describe("rows and details", () => {
  const cleaned: CleanedVersion = {
    cleaners: ["secrets"],
    parts: [part([heading("Release plan"), paragraph("Ship on [date].")])],
    report: { cleaners: ["secrets"], replaced: { date: 1 }, terms: 0, rewritten: 0, changed: null },
    at: "2025-03-04T05:06:07.089Z",
  };

  it.each([
    ["drops the title and puts the rest on one line", capture(), "Ship on Friday."],
    ["shows the cleaned text when there is one", capture({ cleaned }), "Ship on [date]."],
    ["collapses every run of whitespace", capture({}, [paragraph("Intro line"), paragraph("a  b", "\tc")]), "a b c"],
    ["removes only the first occurrence", capture({}, [heading("Go"), paragraph("Go now. Go!")]), "Go now. Go!"],
    ["is a non-breaking space when nothing is left", capture({}, [heading("Only a title")]), "\u00a0"],
  ])("the snippet %s", (_name, entry, snippet) => {
    expect(snippetOf(entry)).toBe(snippet);
  });

  it("keeps a huge text's snippet short", () => {
    const long = capture({}, [heading("Big"), paragraph("word ".repeat(50_000))]);
    expect(snippetOf(long).length).toBeLessThanOrEqual(300);
  });

  it("tags pinned entries, sessions with their area count, documents and cleaned entries", () => {
    expect(tagsOf(capture())).toEqual([]);
    const session = capture({ kind: "session", pinned: true, cleaned });
    session.parts = [...session.parts, ...session.parts, ...session.parts];
    expect(tagsOf(session).map((tag) => [tag.label, tag.icon])).toEqual([
      ["Pinned", "pin"],
      ["3 areas", "layers"],
      ["Cleaned", "wand"],
    ]);
    expect(tagsOf(capture({ kind: "document" })).map((tag) => tag.label)).toEqual(["Document"]);
    // A session of one area is common: it says so in the singular.
    expect(tagsOf(capture({ kind: "session" })).map((tag) => tag.label)).toEqual(["1 area"]);
  });

  it("describes one capture under its title", () => {
    const now = new Date(Date.parse("2025-03-04T12:00:00.000Z") + 3_600_000);
    const time = (entry: Capture) =>
      new Date(entry.createdAt).toLocaleTimeString("en-US", { hour: "2-digit", minute: "2-digit" });
    const one = capture({ createdAt: "2025-03-04T12:00:00.000Z", wordCount: 1 });
    expect(detailMeta(one, now, "en-US")).toBe(`Today at ${time(one)} · 1 word`);
    const session = capture({ createdAt: "2025-03-04T12:00:00.000Z", kind: "session", wordCount: 12 });
    session.parts = [...session.parts, ...session.parts];
    expect(detailMeta(session, now, "en-US")).toBe(`Today at ${time(one)} · 12 words · Collect session of 2 areas`);
    session.parts = session.parts.slice(1);
    expect(detailMeta(session, now, "en-US")).toBe(`Today at ${time(one)} · 12 words · Collect session of 1 area`);
    const document = capture({ createdAt: one.createdAt, kind: "document", sourceName: "plan.pdf", wordCount: 5 });
    expect(detailMeta(document, now, "en-US")).toBe(`Today at ${time(one)} · 5 words · plan.pdf`);
    const named = capture({ kind: "document", sourceName: "notes.md", createdAt: one.createdAt }, [paragraph("x")]);
    // The title is the file name already: it is not repeated.
    expect(detailMeta(named, now, "en-US")).not.toContain("notes.md");
  });

  it.each([
    [1, "markdown", "Copied as Markdown"],
    [3, "plain", "Copied 3 captures as plain text"],
    [2, "rich", "Copied 2 captures as rich text"],
  ] as const)("copying %i in %s reads %j", (count, format, text) => {
    expect(copiedText(count, format)).toBe(text);
  });

  it("counts deletions", () => {
    expect(deletedText(1)).toBe("Capture deleted");
    expect(deletedText(4)).toBe("4 captures deleted");
  });
});

describe("empty states", () => {
  it.each([
    ["", "all", "Nothing captured yet", "Drag over any text on your screen and it'll be on your clipboard, and here."],
    [
      "  ",
      "all",
      "Nothing captured yet",
      "Drag over any text on your screen and it'll be on your clipboard, and here.",
    ],
    ["word", "all", "No matches", "Nothing you've captured contains “word”."],
    [" 50% off ", "pinned", "No matches", "Nothing pinned contains “50% off”."],
    ["", "pinned", "Nothing pinned yet", "Pin a capture to keep it, whatever your retention setting."],
  ] as const)("search %j with filter %s", (search, filter, headline, sentence) => {
    const state = emptyState(search, filter);
    expect([state.headline, state.sentence]).toEqual([headline, sentence]);
  });

  it("offers the way out that fits", () => {
    expect(emptyState("x", "pinned").actionLabel).toBe("Clear search");
    expect(emptyState("", "pinned").actionLabel).toBe("Show all");
    expect(emptyState("", "all").actionLabel).toBe("Capture text");
  });
});

describe("selection", () => {
  const [A, B, C, D, E] = [10, 20, 30, 40, 50];
  const list = [A, B, C, D, E];
  const plain = { shift: false, toggle: false };
  const shift = { shift: true, toggle: false };
  const toggle = { shift: false, toggle: true };
  const sel = (ids: number[], anchor: number | null = ids[0] ?? null): Selection => ({ ids, anchor });

  it.each([
    ["a click selects only the row", sel([A, C], A), B, plain, sel([B], B)],
    ["Shift extends from the anchor down", sel([B], B), D, shift, sel([B, C, D], B)],
    ["Shift extends from the anchor up", sel([D], D), B, shift, sel([D, C, B], D)],
    ["Shift replaces the earlier range", sel([B, C, D], B), A, shift, sel([B, A], B)],
    ["Shift without an anchor is a plain click", sel([], null), C, shift, sel([C], C)],
    ["Shift with an anchor no longer listed is a plain click", sel([C], 99), D, shift, sel([D], D)],
    ["Control adds a row and moves the anchor", sel([B], B), D, toggle, sel([B, D], D)],
    ["Control removes a selected row", sel([B, C, D], B), C, toggle, sel([B, D], C)],
    ["Control keeps the only selected row", sel([C], C), C, toggle, sel([C], C)],
  ])("%s", (_name, before, clicked, modifiers, after) => {
    expect(clickSelection(list, before, clicked, modifiers)).toEqual(after);
  });

  it("follows the example: click B, Shift-click D, Control-click C", () => {
    let current = clickSelection(list.slice(0, 4), sel([]), B, plain);
    current = clickSelection(list.slice(0, 4), current, D, shift);
    expect(current.ids).toEqual([B, C, D]);
    current = clickSelection(list.slice(0, 4), current, C, toggle);
    expect([...current.ids].sort()).toEqual([B, D]);
  });

  it.each([
    ["Down from nothing takes the first", sel([]), 1, [A]],
    ["Up from nothing takes the first", sel([]), -1, [A]],
    ["Down moves after the last selected", sel([B, D], B), 1, [E]],
    ["Up moves before the last selected", sel([B, D], B), -1, [C]],
    ["Down at the end stays on the last", sel([E]), 1, [E]],
    ["Up at the start stays on the first", sel([A]), -1, [A]],
    ["Down from a capture no longer listed takes the first", sel([99]), 1, [A]],
  ] as const)("%s", (_name, before, delta, ids) => {
    const after = stepSelection(list, before, delta);
    expect(after).toEqual({ ids, anchor: ids[0] });
  });

  it("selects all in list order and keeps the anchor", () => {
    expect(selectAll(list, sel([C], C))).toEqual({ ids: list, anchor: C });
  });

  it.each([
    ["keeps what is still listed, in selection order", [D, 99, B], [D, B]],
    ["falls back to the first capture", [99], [A]],
    ["selects the first when nothing was selected", [], [A]],
  ])("a reload %s", (_name, before, after) => {
    expect(keepSelection(list, before)).toEqual(after);
  });

  it("a reload of an empty list selects nothing", () => {
    expect(keepSelection([], [A])).toEqual([]);
  });

  it.each([
    ["the capture now at the position", [A, B, D, E], 2, [D]],
    ["the new last one past the end", [A, B, C], 4, [C]],
    ["nothing in an empty list", [], 0, []],
  ])("after a delete it selects %s", (_name, after, position, ids) => {
    expect(selectionAt(after, position)).toEqual(ids);
  });
});

describe("keys", () => {
  const idle: KeyContext = { inTextField: false, inSearchField: false, hasTextSelection: false, hasSelection: true };
  const inSearch: KeyContext = { ...idle, inTextField: true, inSearchField: true };
  const inOtherField: KeyContext = { ...idle, inTextField: true };
  const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean } = {}) => ({
    key,
    ctrlKey: mods.ctrl ?? false,
    metaKey: mods.meta ?? false,
    altKey: mods.alt ?? false,
  });

  it.each([
    ["Control+F anywhere", press("f", { ctrl: true }), inOtherField, "find"],
    ["Command+F", press("F", { meta: true }), idle, "find"],
    ["Escape in the search field", press("Escape"), inSearch, "clear-search"],
    ["Down in the search field", press("ArrowDown"), inSearch, "to-list"],
    ["Up in the search field", press("ArrowUp"), inSearch, null],
    ["Delete in the search field", press("Delete"), inSearch, null],
    ["Backspace in the search field", press("Backspace"), inSearch, null],
    ["Control+A in the search field", press("a", { ctrl: true }), inSearch, null],
    ["Control+C in the search field", press("c", { ctrl: true }), inSearch, null],
    ["Escape in another field", press("Escape"), inOtherField, null],
    ["Down", press("ArrowDown"), idle, "down"],
    ["Up", press("ArrowUp"), idle, "up"],
    ["Control+C", press("c", { ctrl: true }), idle, "copy"],
    ["Command+C", press("c", { meta: true }), idle, "copy"],
    ["Control+C with text selected", press("c", { ctrl: true }), { ...idle, hasTextSelection: true }, null],
    ["Control+C with nothing selected", press("c", { ctrl: true }), { ...idle, hasSelection: false }, null],
    ["Control+A", press("a", { ctrl: true }), idle, "select-all"],
    ["Delete", press("Delete"), idle, "delete"],
    ["Backspace", press("Backspace"), idle, "delete"],
    ["Delete with nothing selected", press("Delete"), { ...idle, hasSelection: false }, null],
    ["a plain letter", press("c"), idle, null],
    ["Alt+Down", press("ArrowDown", { alt: true }), idle, null],
  ] as const)("%s → %s", (_name, key, context, action) => {
    expect(timelineKey(key, context)).toBe(action);
  });
});
