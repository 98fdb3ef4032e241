import { describe, expect, it } from "vitest";
import type { InputLine } from "../structure/input";
import { cutChunks, halvingPoint, relay, stackRuns } from "./chunks";

const H = 0.01;
const GAP = 0.005;

/** `count` lines of height H, GAP apart, with wider gaps before the given positions. */
function column(count: number, wider: Record<number, number> = {}, top = 0.05): InputLine[] {
  const out: InputLine[] = [];
  let y = top;
  for (let i = 0; i < count; i++) {
    if (i > 0) y += H + (wider[i] ?? GAP);
    out.push({ id: i, text: `line ${i}`, box: { x: 0.1, y, w: 0.5, h: H }, confidence: null });
  }
  return out;
}

const sizes = (chunks: unknown[][]) => chunks.map((chunk) => chunk.length);
const items = (lines: InputLine[]) => lines.map((line) => ({ line }));

describe("cutChunks", () => {
  it.each([
    ["80 lines stay one chunk", 80, {}, [80]],
    ["81 evenly spaced lines: the later position on a tie", 81, {}, [80, 1]],
    ["100 lines cut at the widest gap, at 60", 100, { 60: 0.02 }, [60, 40]],
    ["100 lines cut at the widest gap, at 73", 100, { 73: 0.02, 65: 0.015 }, [73, 27]],
    ["a wide gap before 59 is outside the search", 100, { 59: 0.05 }, [80, 20]],
    ["200 lines: each chunk searched from its own start", 200, { 70: 0.02, 135: 0.02 }, [70, 65, 65]],
  ])("%s", (_, count, wider, expected) => {
    expect(sizes(cutChunks(items(column(count, wider))))).toEqual(expected);
  });
});

describe("stackRuns", () => {
  it("stacks later pages 1.5 median line heights below everything so far, numbering lines in order", () => {
    const page1 = column(3); // bottom edge 0.05 + 2 × 0.015 + 0.01 = 0.09
    const page2 = column(2, {}, 0.3).map((line) => ({ ...line, box: { ...line.box, h: 0.02 } }));
    const stacked = stackRuns([
      { lines: page1, page: 0 },
      { lines: page2, page: 1 },
    ]);
    expect(stacked.map((item) => [item.line.id, item.page])).toEqual([
      [0, 0],
      [1, 0],
      [2, 0],
      [3, 1],
      [4, 1],
    ]);
    expect(stacked.slice(0, 3).map((item) => item.line.box)).toEqual(page1.map((line) => line.box));
    expect(stacked[3].line.box.y).toBeCloseTo(0.09 + 1.5 * 0.02, 12);
    // The second line of the page keeps its distance to the first.
    expect(stacked[4].line.box.y - stacked[3].line.box.y).toBeCloseTo(page2[1].box.y - page2[0].box.y, 12);
  });

  it("uses a gap of 0.01 for a page whose lines have no height", () => {
    const flat = column(1, {}, 0.5).map((line) => ({ ...line, box: { ...line.box, h: 0 } }));
    const stacked = stackRuns([
      { lines: column(1), page: 0 },
      { lines: flat, page: 1 },
    ]);
    expect(stacked[1].line.box.y).toBeCloseTo(0.06 + 1.5 * 0.01, 12);
  });

  it("measures from the lowest edge, not the last line", () => {
    const tall: InputLine = { id: 0, text: "side note", box: { x: 0.8, y: 0.1, w: 0.1, h: 0.8 }, confidence: null };
    const stacked = stackRuns([
      { lines: [tall, ...column(2)], page: 0 },
      { lines: column(1), page: 1 },
    ]);
    expect(stacked[3].line.box.y).toBeCloseTo(0.9 + 1.5 * H, 12);
  });
});

describe("relay", () => {
  it("maps the chunk from 0 to 1, scales heights to a median of 0.025 and numbers from 0", () => {
    const lines = column(3, {}, 0.5).map((line, i) => ({ ...line, id: 40 + i }));
    lines[2] = { ...lines[2], box: { ...lines[2].box, h: 0.03 } };
    const laid = relay(lines);
    const bottom = lines[2].box.y + 0.03;
    expect(laid.map((line) => line.id)).toEqual([0, 1, 2]);
    expect(laid.map((line) => line.box.y)).toEqual(lines.map((line) => (line.box.y - 0.5) / (bottom - 0.5)));
    expect(laid.map((line) => line.box.h)).toEqual([0.025, 0.025, 0.075]);
    expect(laid.map((line) => [line.box.x, line.box.w, line.text])).toEqual(
      lines.map((line) => [line.box.x, line.box.w, line.text]),
    );
  });

  it("divides by 1 when the chunk has no height, and takes a median height of 0 as 1", () => {
    const flat = column(2, { 1: -H }).map((line) => ({ ...line, box: { ...line.box, h: 0 } }));
    expect(relay(flat).map((line) => [line.box.y, line.box.h])).toEqual([
      [0, 0],
      [0, 0],
    ]);
  });
});

describe("halvingPoint", () => {
  it.each([
    ["12 equal gaps: the quarter", 12, {}, 3],
    ["the widest gap between a quarter and three quarters", 12, { 7: 0.02 }, 7],
    ["three quarters is still in range", 12, { 9: 0.02 }, 9],
    ["a wide gap outside the range is not taken", 12, { 2: 0.05, 10: 0.05 }, 3],
    ["the first of equal widest gaps", 16, { 6: 0.02, 10: 0.02 }, 6],
  ])("%s", (_, count, wider, expected) => {
    expect(halvingPoint(column(count, wider))).toBe(expected);
  });
});
