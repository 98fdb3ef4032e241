import { describe, expect, it } from "vitest";
import { renderParts } from "../render/render";
import { block, heading, paragraph, part } from "../test-support/parts";
import type { Block, Line } from "../structure/tree";
import { applyPassages, batchPassages, collectPassages, isUsable, numberPassages, type Passage } from "./passages";

const cell = (id: number, text: string, x: number): Line => ({
  id,
  text,
  raw: text,
  box: { x, y: 0.5, w: 0.2, h: 0.05 },
});

function table(): Block {
  const rows = [
    [cell(20, "Owner", 0.1), cell(21, "Status", 0.4)],
    [cell(22, "Ana", 0.1), cell(23, "Done", 0.4)],
  ];
  return { type: "table", lines: rows.flat(), rows };
}

const code: Block = {
  type: "code",
  lines: [
    { id: 30, text: "export TOKEN=abc", raw: "export TOKEN=abc", box: { x: 0.1, y: 0.7, w: 0.3, h: 0.04 } },
    { id: 31, text: "run it", raw: "    run  it", box: { x: 0.14, y: 0.75, w: 0.2, h: 0.04 } },
  ],
};

const sample = () => [
  part([heading("Release plan", 2), paragraph("We agreed to ship on Fri-", "day and review.", "Then rest.")]),
  part([block("list", ["1. Write it", "2. Tag it"], { ordered: true }), table(), code, block("caption", ["Fig 1"])]),
];

describe("collectPassages", () => {
  it("cuts every block into the passages cleaners read, in order", () => {
    const passages = collectPassages(sample());
    expect(passages.map(({ id, kind, text, at }) => [id, kind, text, at])).toEqual([
      [0, "heading", "Release plan", { part: 0, block: 0 }],
      [1, "paragraph", "We agreed to ship on Friday and review. Then rest.", { part: 0, block: 1 }],
      [2, "item", "Write it", { part: 1, block: 0, line: 0 }],
      [3, "item", "Tag it", { part: 1, block: 0, line: 1 }],
      [4, "cell", "Owner", { part: 1, block: 1, row: 0, col: 0 }],
      [5, "cell", "Status", { part: 1, block: 1, row: 0, col: 1 }],
      [6, "cell", "Ana", { part: 1, block: 1, row: 1, col: 0 }],
      [7, "cell", "Done", { part: 1, block: 1, row: 1, col: 1 }],
      [8, "code", "export TOKEN=abc", { part: 1, block: 2, line: 0 }],
      [9, "code", "    run  it", { part: 1, block: 2, line: 1 }],
      [10, "caption", "Fig 1", { part: 1, block: 3 }],
    ]);
  });

  it.each([
    ["Hello", true],
    ["42", true],
    ["Привет", true],
    ["東京", true],
    ["-- * --", false],
    ["", false],
  ])("%j is usable: %s", (text, usable) => {
    expect(isUsable(text)).toBe(usable);
  });
});

describe("batchPassages", () => {
  const words = (n: number) => ({ text: Array.from({ length: n }, (_, i) => `w${i}`).join(" ") });

  it("starts a new batch before 260 words would be passed", () => {
    const batches = batchPassages([words(200), words(60), words(1), words(100)]);
    expect(batches.map((batch) => batch.map((p) => p.text.split(" ").length))).toEqual([
      [200, 60],
      [1, 100],
    ]);
  });

  it("holds at most 12 passages", () => {
    const batches = batchPassages(Array.from({ length: 25 }, () => words(1)));
    expect(batches.map((batch) => batch.length)).toEqual([12, 12, 1]);
  });

  it("sends a passage of more than 260 words alone", () => {
    const batches = batchPassages([words(5), words(300), words(5)]);
    expect(batches.map((batch) => batch.length)).toEqual([1, 1, 1]);
  });
});

it("numbers passages one per line with whitespace runs made single spaces", () => {
  expect(
    numberPassages([
      { id: 3, text: "a\tb\n c" },
      { id: 12, text: "d" },
    ]),
  ).toBe("[3] a b c\n[12] d");
});

describe("applyPassages", () => {
  function cleaned(changes: Record<number, string>) {
    const parts = sample();
    const passages = collectPassages(parts);
    const texts = new Map(passages.map((p: Passage) => [p.id, changes[p.id] ?? p.text]));
    return { parts, result: applyPassages(parts, passages, texts) };
  }

  it("makes a changed paragraph one line over the old lines' area and recounts its part", () => {
    const { parts, result } = cleaned({ 1: "We agreed  to ship on [date]." });
    const [line] = result[0].blocks[1].lines;
    expect(result[0].blocks[1].lines).toHaveLength(1);
    expect(line.id).toBe(0);
    expect(line.text).toBe("We agreed to ship on [date].");
    expect(line.raw).toBe("We agreed  to ship on [date].");
    // The fixture's lines sit at y = 0, 0.1, 0.2, each 0.6 wide and 0.08 high.
    expect(line.box.x).toBeCloseTo(0.05);
    expect(line.box.y).toBeCloseTo(0);
    expect(line.box.w).toBeCloseTo(0.6);
    expect(line.box.h).toBeCloseTo(0.28);
    expect(result[0].meta).toEqual({ ...parts[0].meta, wordCount: 2 + 6, lineCount: 2 });
    expect(Object.keys(result[0].meta)).toEqual(Object.keys(parts[0].meta));
    // Untouched parts and blocks are the same objects.
    expect(result[1]).toBe(parts[1]);
    expect(result[0].blocks[0]).toBe(parts[0].blocks[0]);
    expect(parts[0].blocks[1].lines).toHaveLength(3);
  });

  it("writes a changed list item without its marker and it still renders as a list item", () => {
    const { result } = cleaned({ 3: "Tag the build" });
    const list = result[1].blocks[0];
    expect(list.ordered).toBe(true);
    expect(list.lines[1]).toEqual({ id: 1, text: "Tag the build", raw: "Tag the build", box: list.lines[1].box });
    expect(list.lines[0].text).toBe("1. Write it");
    expect(renderParts([result[1]], "plain").text.split("\n\n")[0]).toBe("1. Write it\n2. Tag the build");
  });

  it("replaces a changed cell in its row and in the block's lines", () => {
    const { result } = cleaned({ 6: "Person A" });
    const t = result[1].blocks[1];
    expect(t.rows![1][0]).toEqual({ ...cell(22, "Person A", 0.1) });
    expect(t.lines.map((l) => l.text)).toEqual(["Owner", "Status", "Person A", "Done"]);
  });

  it("keeps a changed code line's indentation in raw", () => {
    const { result } = cleaned({ 8: "export TOKEN=[password]", 9: "    run  [it]" });
    expect(result[1].blocks[2].lines.map((l) => [l.id, l.text, l.raw])).toEqual([
      [30, "export TOKEN=[password]", "export TOKEN=[password]"],
      [31, "run [it]", "    run  [it]"],
    ]);
  });

  it("answers the same parts when nothing changed", () => {
    const { parts, result } = cleaned({});
    expect(result).toEqual(parts);
    result.forEach((p, i) => expect(p).toBe(parts[i]));
  });
});
