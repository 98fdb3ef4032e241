import { describe, expect, it } from "vitest";
import { heading, paragraph, part } from "../../test-support/parts";
import {
  areaSnippet,
  collectKeyAction,
  dropIndex,
  isArea,
  moveItem,
  parseCollected,
  settleRefinement,
  type Area,
} from "./collect";
import { StepQueue } from "./session";

describe("moveItem", () => {
  it.each([
    [0, 2, ["b", "c", "a"]],
    [2, 0, ["c", "a", "b"]],
    [1, 0, ["b", "a", "c"]],
  ])("moves %i to %i", (from, to, expected) => {
    expect(moveItem(["a", "b", "c"], from, to)).toEqual(expected);
  });

  it.each([
    [0, -1],
    [2, 3],
    [1, 1],
    [-1, 0],
  ])("keeps the same list for a move from %i to %i", (from, to) => {
    const list = ["a", "b", "c"];
    expect(moveItem(list, from, to)).toBe(list);
  });
});

describe("dropIndex", () => {
  // Rows 40 px apart, middles at 20, 60, 100.
  const middles = [20, 60, 100];
  it.each([
    [2, 0, 0],
    [2, 30, 1],
    [2, 100, 2],
    [0, 65, 1],
    [0, 200, 2],
    [1, 19, 0],
  ])("row %i dragged to a middle at %i lands at %i", (from, y, expected) => {
    expect(dropIndex(middles, from, y)).toBe(expected);
  });
});

describe("areaSnippet", () => {
  it("takes the heading as the title and at most 160 characters of what follows", () => {
    const long = "word ".repeat(60).trim();
    expect(areaSnippet(part([heading("Plan"), paragraph(long)]))).toEqual({
      title: "Plan",
      rest: long.slice(0, 160).trim(),
    });
  });

  it("takes the first line when there is no heading, and names an area without text", () => {
    expect(areaSnippet(part([paragraph("First line", "second line")]))).toEqual({
      title: "First line second line",
      rest: "",
    });
    expect(areaSnippet(part([]))).toEqual({ title: "Empty capture", rest: "" });
  });
});

describe("isArea", () => {
  const good = part([heading("Plan")]);
  it.each([
    [null],
    ["text"],
    [{ blocks: "x", meta: good.meta }],
    [{ blocks: [], meta: null }],
    [{ blocks: [{ type: "paragraph" }], meta: good.meta }],
    [{ blocks: [], meta: { ...good.meta, wordCount: "3" } }],
    [{ blocks: [], meta: { ...good.meta, capturedAt: undefined } }],
  ])("refuses %j", (value) => {
    expect(isArea(value)).toBe(false);
  });

  it("takes a structured part as it comes over the event channel", () => {
    expect(isArea(JSON.parse(JSON.stringify(good)))).toBe(true);
  });
});

describe("parseCollected", () => {
  const laid = part([paragraph("Plan for Monday")]);
  const line = { text: "Plan for Monday", box: { x: 0.1, y: 0.2, w: 0.5, h: 0.1 }, confidence: 0.9 };

  it("takes a final part, and a laid-out part with the lines the model is to structure", () => {
    expect(parseCollected(laid)).toEqual({ part: laid, lines: null });
    expect(parseCollected(JSON.parse(JSON.stringify({ part: laid, lines: [line] })))).toEqual({
      part: laid,
      lines: [line],
    });
  });

  it.each([
    [{ part: laid }],
    [{ part: laid, lines: [] }],
    [{ part: laid, lines: [{ text: "x" }] }],
    [{ part: laid, lines: [{ ...line, box: { ...line.box, w: "wide" } }] }],
    [{ part: { blocks: [] }, lines: [line] }],
    [{ lines: [line] }],
  ])("refuses %j", (value) => {
    expect(parseCollected(value)).toBeNull();
  });
});

describe("settleRefinement", () => {
  const laid = (text: string) => part([paragraph(text)]);
  const refined = part([heading("Refined")]);
  const areas: Area[] = [
    { key: 1, part: laid("one"), refining: true },
    { key: 2, part: laid("two"), refining: false },
    { key: 3, part: laid("three"), refining: true },
  ];

  it("puts the refined part in the area with that key, wherever it has moved", () => {
    const moved = moveItem(areas, 2, 0);
    expect(settleRefinement(moved, 3, refined)).toEqual([
      { key: 3, part: refined, refining: false },
      areas[0],
      areas[1],
    ]);
  });

  it("keeps the laid-out part when the model gave nothing, and only stops the wait", () => {
    expect(settleRefinement(areas, 1, null)).toEqual([{ ...areas[0], refining: false }, areas[1], areas[2]]);
  });

  it.each([
    ["a removed area", 4],
    ["an area that waits for nothing", 2],
  ])("leaves the same list for %s", (_, key) => {
    expect(settleRefinement(areas, key, refined)).toBe(areas);
  });
});

describe("collectKeyAction", () => {
  const press = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    ...mods,
  });
  it.each([
    [press("Escape"), false, "close"],
    [press("c", { ctrlKey: true }), false, "copy"],
    [press("C", { metaKey: true }), false, "copy"],
    [press("c", { ctrlKey: true }), true, null],
    [press("c", { ctrlKey: true, altKey: true }), false, null],
    [press("c"), false, null],
    [press("Enter"), false, null],
  ])("%j with text selected %s: %s", (key, selected, expected) => {
    expect(collectKeyAction(key, selected)).toBe(expected);
  });
});

describe("StepQueue", () => {
  it("runs steps one at a time in order, goes on after a failure, and drains steps queued by steps", async () => {
    const queue = new StepQueue();
    const log: string[] = [];
    let release!: () => void;
    const first = queue.push(
      () =>
        new Promise<void>((resolve) => {
          log.push("first starts");
          release = () => {
            log.push("first ends");
            resolve();
          };
        }),
    );
    const failing = queue.push(async () => {
      log.push("second");
      throw new Error("refused");
    });
    void queue.push(async () => {
      log.push("third");
      void queue.push(async () => {
        log.push("queued by the third");
      });
    });
    const drained = queue.drained().then(() => log.push("drained"));
    await Promise.resolve();
    expect(log).toEqual(["first starts"]);
    release();
    await first;
    await expect(failing).rejects.toThrow("refused");
    await drained;
    expect(log).toEqual(["first starts", "first ends", "second", "third", "queued by the third", "drained"]);
  });
});
