import { describe, expect, it } from "vitest";
import type { Block, BlockType, Line } from "../structure/tree";
import { appendBlocks, joinBlocks, rejoinListItems } from "./joins";

let nextId = 0;
function line(text: string, x = 0.1, w = 0.8, y = 0.1): Line {
  return { id: nextId++, text, raw: text, box: { x, y, w, h: 0.02 } };
}
const block = (type: BlockType, texts: string[], extra: Partial<Block> = {}): Block => ({
  type,
  lines: texts.map((text) => line(text)),
  ...extra,
});
const table = (rows: string[][]): Block => {
  const grid = rows.map((row) => row.map((text) => line(text)));
  return { type: "table", lines: grid.flat(), rows: grid };
};
const texts = (joined: Block | null) => joined?.lines.map((l) => l.text) ?? null;

describe("joinBlocks", () => {
  it.each([
    [
      "a paragraph cut mid-sentence",
      block("paragraph", ["the results were"]),
      block("paragraph", ["significantly better."]),
      ["the results were", "significantly better."],
    ],
    [
      "a paragraph carried on with a number",
      block("paragraph", ["sales grew by"]),
      block("paragraph", ["12 percent."]),
      ["sales grew by", "12 percent."],
    ],
    ["a finished sentence", block("paragraph", ["It went well."]), block("paragraph", ["more to come"]), null],
    ["a closing bracket", block("paragraph", ["(see above)"]), block("paragraph", ["and so on"]), null],
    ["a closing curly quote", block("paragraph", ["he said “yes”"]), block("paragraph", ["and left"]), null],
    [
      "a next paragraph in upper case",
      block("paragraph", ["the results were"]),
      block("paragraph", ["Better than planned."]),
      null,
    ],
    ["lists of one kind", block("list", ["one"]), block("list", ["two"], { ordered: false }), ["one", "two"]],
    ["a numbered and a bullet list", block("list", ["one"], { ordered: true }), block("list", ["two"]), null],
    ["two code blocks", block("code", ["a = 1"]), block("code", ["b = 2"]), ["a = 1", "b = 2"]],
    ["a heading and a paragraph", block("heading", ["costs and"]), block("paragraph", ["more costs"]), null],
    ["a paragraph and a list", block("paragraph", ["items are"]), block("list", ["one"]), null],
  ])("%s", (_, first, second, expected) => {
    expect(texts(joinBlocks(first, second))).toEqual(expected);
  });

  it("joins tables of the same width and drops a header row repeated on the next page", () => {
    const joined = joinBlocks(
      table([
        ["Team", "Staff"],
        ["Sales", "12"],
      ]),
      table([
        ["Team", "Staff"],
        ["Support", "8"],
      ]),
    );
    expect(joined?.rows?.map((row) => row.map((cell) => cell.text))).toEqual([
      ["Team", "Staff"],
      ["Sales", "12"],
      ["Support", "8"],
    ]);
    expect(joined?.lines).toEqual(joined?.rows?.flat());
  });

  it("keeps a second table's first row when it is no repeated header, and tables of other widths apart", () => {
    const first = table([["a", "b"]]);
    expect(joinBlocks(first, table([["c", "d"]]))?.rows?.length).toBe(2);
    expect(joinBlocks(first, table([["c", "d", "e"]]))).toBeNull();
    expect(joinBlocks(first, block("table", ["c"]))).toBeNull();
  });

  it("appends without joining when told not to, or when the rule says no", () => {
    const cut = () => [block("paragraph", ["the results were"])];
    const rest = block("paragraph", ["better."]);
    expect(appendBlocks(cut(), [rest, block("heading", ["Next"])], true).map((b) => b.lines.length)).toEqual([2, 1]);
    expect(appendBlocks(cut(), [rest], false)).toHaveLength(2);
    expect(appendBlocks([], [rest], true)).toEqual([rest]);
  });
});

describe("rejoinListItems", () => {
  // The list spans 0.1 to 0.9; a line reaching 0.78 or further counts as reaching its right edge.
  const long = "Move the accounts to the new system and";
  it.each([
    [
      "a wrapped item",
      [line(long, 0.1, 0.75), line("check them twice", 0.12, 0.3), line("Last item", 0.1, 0.8)],
      [`${long} check them twice`, "Last item"],
    ],
    ["a line short of the right edge", [line(long, 0.1, 0.6), line("check them", 0.1, 0.8)], [long, "check them"]],
    [
      "a line under 30 characters",
      [line("Move the accounts and the", 0.1, 0.8), line("files", 0.1, 0.3)],
      ["Move the accounts and the", "files"],
    ],
    [
      "a finished item",
      [line(long + " more.", 0.1, 0.8), line("check them", 0.1, 0.3)],
      [long + " more.", "check them"],
    ],
    ["a next item in upper case", [line(long, 0.1, 0.8), line("Check them", 0.1, 0.3)], [long, "Check them"]],
    [
      "an item wrapped twice",
      [line(long, 0.1, 0.8), line(long.toLowerCase(), 0.1, 0.8), line("done", 0.1, 0.2)],
      [`${long} ${long.toLowerCase()} done`],
    ],
  ])("%s", (_, lines, expected) => {
    expect(texts(rejoinListItems({ type: "list", lines }))).toEqual(expected);
  });

  it("gives the joined line both texts and the boxes' union", () => {
    const first = { ...line(long, 0.1, 0.8, 0.2), raw: long + "  " };
    const second = line("check them twice", 0.12, 0.3, 0.23);
    const [joined] = rejoinListItems({ type: "list", lines: [first, second], ordered: true }).lines;
    expect(joined.raw).toBe(`${long}   check them twice`);
    expect(joined.box.x).toBe(0.1);
    expect(joined.box.y).toBe(0.2);
    expect(joined.box.w).toBeCloseTo(0.8, 12);
    expect(joined.box.h).toBeCloseTo(0.05, 12);
  });

  it("leaves other blocks alone", () => {
    const paragraph = block("paragraph", [long, "check them"]);
    expect(rejoinListItems(paragraph)).toBe(paragraph);
  });
});
