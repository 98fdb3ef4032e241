import { describe, expect, it } from "vitest";
import {
  blockText,
  codeText,
  collapseSpaces,
  countTreeLines,
  countTreeWords,
  countWords,
  headingLevel,
  joinLines,
  listItems,
  padRows,
  splitWords,
  stripListMarker,
  tableCells,
} from "./text";
import type { Block, Line } from "./tree";

function line(id: number, raw: string): Line {
  return { id, text: collapseSpaces(raw), raw, box: { x: 0, y: id / 10, w: 0.5, h: 0.03 } };
}

function block(type: Block["type"], raws: string[], extra: Partial<Block> = {}): Block {
  return { type, lines: raws.map((raw, i) => line(i, raw)), ...extra };
}

describe("collapseSpaces and word counts", () => {
  it.each([
    ["  a \t b\n", "a b"],
    ["no\u00a0break\u202fnarrow", "no break narrow"],
    ["\ufeff\u3000ideographic\u2028line\u2029end\u205f", "ideographic line end"],
    ["\u2000\u200aspaces\u1680ogham\v\f\r", "spaces ogham"],
    // U+200B (zero width space) is not whitespace: it stays inside the word.
    ["zero\u200bwidth", "zero\u200bwidth"],
    ["", ""],
    [" \t ", ""],
  ])("collapseSpaces(%j) is %j", (input, expected) => {
    expect(collapseSpaces(input)).toBe(expected);
  });

  it("splits and counts words after collapsing", () => {
    expect(splitWords(" one\u00a0 two\tthree ")).toEqual(["one", "two", "three"]);
    expect(countWords("")).toBe(0);
    expect(countWords("  ")).toBe(0);
    expect(countWords("a\u2003b")).toBe(2);
  });
});

describe("joinLines", () => {
  it.each([
    [
      ["We agreed to ship on Fri-", "day and review the results."],
      "We agreed to ship on Friday and review the results.",
    ],
    [["e-", "Mail"], "e- Mail"],
    [["3-", "day"], "3- day"],
    [["first", "", "  ", "second"], "first second"],
    [["Fri-", " ", "day"], "Friday"],
    [["well-", "known-", "issue"], "wellknownissue"],
    [["ends with -", "dash"], "ends with - dash"],
    [["  spaced   out ", " words "], "spaced out words"],
    [[], ""],
  ])("joinLines(%j) is %j", (texts, expected) => {
    expect(joinLines(texts)).toBe(expected);
  });
});

describe("stripListMarker", () => {
  it.each([
    ["1. Tag", "Tag"],
    ["(a) Tag", "Tag"],
    ["b) Tag", "Tag"],
    ["\u2022 Tag", "Tag"],
    ["\u25e6\u00a0Tag", "Tag"],
    ["\u2014  Tag it", "Tag it"],
    ["- Write the changelog", "Write the changelog"],
    ["(123) Tag", "Tag"],
    ["1.Tag", "1.Tag"],
    ["2024 was", "2024 was"],
    ["1234. Tag", "1234. Tag"],
    ["ab) Tag", "ab) Tag"],
    [" - indented", " - indented"],
    ["- ", "- "],
    ["\u2022", "\u2022"],
  ])("stripListMarker(%j) is %j", (input, expected) => {
    expect(stripListMarker(input)).toBe(expected);
  });
});

describe("block helpers and counts", () => {
  const table: Block = {
    type: "table",
    lines: [line(0, "Name"), line(1, "Owner"), line(2, "Docs"), line(3, "Ada"), line(4, "Lead")],
    rows: [
      [line(0, "Name"), line(1, "Owner")],
      [line(2, "Docs"), line(3, "Ada"), line(4, "Lead")],
    ],
  };

  it("pads table rows to the longest and counts every cell", () => {
    expect(tableCells(table)).toEqual([
      ["Name", "Owner"],
      ["Docs", "Ada", "Lead"],
    ]);
    expect(padRows(tableCells(table))).toEqual([
      ["Name", "Owner", ""],
      ["Docs", "Ada", "Lead"],
    ]);
    expect(countTreeLines([table])).toBe(5);
    expect(tableCells(block("table", ["x"]))).toEqual([]);
  });

  it("counts list words without markers and hyphen-split words once", () => {
    const list = block("list", ["1) Write the changelog", "\u2022 Tag it"]);
    expect(listItems(list)).toEqual(["Write the changelog", "Tag it"]);
    expect(countTreeWords([list])).toBe(5);
    const paragraph = block("paragraph", ["We agreed to ship on Fri-", "day and review the results."]);
    expect(blockText(paragraph)).toBe("We agreed to ship on Friday and review the results.");
    expect(countTreeWords([paragraph, list, table])).toBe(10 + 5 + 5);
    expect(countTreeLines([paragraph, list, table])).toBe(2 + 2 + 5);
  });

  it("keeps indentation and no-break spaces in code text", () => {
    const code = block("code", ["def f():", "    return\u00a0x"]);
    expect(code.lines[1].text).toBe("return x");
    expect(codeText(code)).toBe("def f():\n    return\u00a0x");
  });

  it("treats a missing or out-of-range heading level as 2", () => {
    expect(headingLevel(block("heading", ["T"]))).toBe(2);
    expect(headingLevel(block("heading", ["T"], { level: 3 }))).toBe(3);
    expect(headingLevel({ ...block("heading", ["T"]), level: 9 as never })).toBe(2);
  });
});
