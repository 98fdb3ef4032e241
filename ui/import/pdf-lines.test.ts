import { describe, expect, it } from "vitest";
import { groupTextRuns, isUsableText, pageImageSize, type PageViewport, type TextRun } from "./pdf-lines";

// A 600 by 800 point page at scale 1, as pdf.js gives it: y flipped.
const PAGE: PageViewport = { width: 600, height: 800, transform: [1, 0, 0, -1, 0, 800] };
const H = 10;

/** A run of font size H whose left edge is x and baseline y (from the top); width 6 per character unless given. */
function run(str: string, x: number, y = 100, extra: Partial<TextRun> = {}): TextRun {
  return { str, transform: [H, 0, 0, H, x, 800 - y], width: str.length * 6, height: H, hasEOL: false, ...extra };
}

const texts = (runs: TextRun[], viewport = PAGE) => groupTextRuns(runs, viewport).map((line) => line.text);

describe("groupTextRuns", () => {
  // "ab" ends at x = 12; the second run starts `gap` font heights later.
  it.each([
    ["0.1 × height: joined without a blank", 0.1, ["abcd"]],
    ["0.2 × height: joined with a blank", 0.2, ["ab cd"]],
    ["0.79 × height: still one line", 0.79, ["ab cd"]],
    ["0.9 × height: two lines", 0.9, ["ab", "cd"]],
    ["0.5 × height to the left (kerning overlap): joined", -0.5, ["abcd"]],
    ["0.7 × height to the left: a new line", -0.7, ["ab", "cd"]],
  ])("a gap of %s", (_, gap, expected) => {
    expect(texts([run("ab", 0), run("cd", 12 + gap * H)])).toEqual(expected);
  });

  it.each([
    ["0.4 × height apart: same line", 0.4, 1],
    ["0.6 × height apart: two lines", 0.6, 2],
  ])("baselines %s", (_, shift, count) => {
    expect(texts([run("ab", 0), run("cd", 13, 100 + shift * H)])).toHaveLength(count);
  });

  it.each([
    ["a word space adds one blank", [run("ab", 0), run(" ", 12), run("cd", 15)], ["ab cd"]],
    ["a blank run after a trailing space adds none", [run("ab ", 0), run(" ", 18), run("cd", 21)], ["ab cd"]],
    [
      "a blank wider than 1.5 × height is a column gap",
      [run("a", 0), run(" ", 6, 100, { width: 16 }), run("b", 7)],
      ["a", "b"],
    ],
    ["hasEOL ends the line", [run("ab", 0, 100, { hasEOL: true }), run("cd", 12)], ["ab", "cd"]],
    [
      "an empty run with hasEOL ends it too",
      [run("ab", 0), run("", 12, 100, { hasEOL: true }), run("cd", 12)],
      ["ab", "cd"],
    ],
    [
      "a blank run with hasEOL ends it",
      [run("ab", 0), run(" ", 12, 100, { hasEOL: true }), run("cd", 13)],
      ["ab", "cd"],
    ],
    ["content order wins over position", [run("second", 0, 200), run("first", 0, 100)], ["second", "first"]],
    ["edges are trimmed and blank lines dropped", [run("\u00a0 Title\t", 0), run(" ", 0, 300)], ["Title"]],
  ])("%s", (_, runs, expected) => {
    expect(texts(runs)).toEqual(expected);
  });

  it("skips items without text or position (marked content)", () => {
    const items = [{ type: "beginMarkedContent" }, { str: "lost" }, run("kept", 0)] as TextRun[];
    expect(texts(items)).toEqual(["kept"]);
  });

  it("makes boxes as fractions of the page, from the first run's top and the tallest run", () => {
    const lines = groupTextRuns(
      [run("Big", 60, 100, { transform: [20, 0, 0, 20, 60, 700], width: 30 }), run("small", 92, 100)],
      PAGE,
    );
    expect(lines).toEqual([
      { id: 0, text: "Big small", box: { x: 0.1, y: 80 / 800, w: 62 / 600, h: 20 / 800 }, confidence: null },
    ]);
  });

  it("clamps boxes to the page and takes anything not finite as 0", () => {
    const [off, broken] = groupTextRuns(
      [run("off", -50, 5, { width: 1000 }), run("nan", Number.NaN, 400, { hasEOL: true })],
      PAGE,
    );
    expect(off.box).toEqual({ x: 0, y: 0, w: 1, h: H / 800 });
    expect(broken.box.x).toBe(0);
    expect(broken.box.w).toBe(0);
  });

  it("falls back to the run's height, then to 1, when the matrix has no size", () => {
    const flat = (height?: number): TextRun => ({ str: "x", transform: [0, 0, 0, 0, 0, 700], width: 0, height });
    expect(groupTextRuns([flat(12)], PAGE)[0].box.h).toBeCloseTo(12 / 800, 12);
    expect(groupTextRuns([flat(undefined)], PAGE)[0].box.h).toBeCloseTo(1 / 800, 12);
  });

  it("measures in viewport units at the viewport's scale", () => {
    const double: PageViewport = { width: 1200, height: 1600, transform: [2, 0, 0, -2, 0, 1600] };
    // At scale 2 the gap of 0.2 × height stays 0.2 × height.
    const lines = groupTextRuns([run("ab", 0), run("cd", 14)], double);
    expect(lines.map((line) => [line.text, line.box.w])).toEqual([["ab cd", 26 / 600]]);
  });

  it("numbers the lines of a page from 0", () => {
    expect(groupTextRuns([run("a", 0, 100), run("b", 0, 200), run("c", 0, 300)], PAGE).map((line) => line.id)).toEqual([
      0, 1, 2,
    ]);
  });
});

describe("isUsableText", () => {
  const lines = (...texts: string[]) => texts.map((text) => ({ text }));
  it.each([
    ["no lines", lines(), false],
    ["no letter or digit", lines("--- ***", "•"), false],
    ["plain words", lines("Quarterly report"), true],
    ["other scripts count as letters and digits", lines("日本語", "٣"), true],
    ["private-use glyphs", lines("\ue000\ue001\ue002 a"), false],
    ["one bad character in ten is too many", lines("abcd efghi", "\ufffd"), false],
    ["one in eleven is fine; whitespace is not counted", lines("abcde fghij", "\u0001"), true],
  ])("%s", (_, input, usable) => {
    expect(isUsableText(input)).toBe(usable);
  });
});

describe("pageImageSize", () => {
  it.each([
    ["letter at 200 dpi", 612, 792, 1700, 2200],
    ["A4 at 200 dpi", 595.276, 841.89, 1654, 2339],
    ["a poster held to 4000 px on its longer side", 2000, 3000, 2667, 4000],
    ["a wide poster", 3000, 1000, 4000, 1334],
  ])("%s", (_, width, height, pixelsWide, pixelsHigh) => {
    const size = pageImageSize(width, height);
    expect([size.width, size.height]).toEqual([pixelsWide, pixelsHigh]);
    expect(size.scale).toBeLessThanOrEqual(200 / 72);
  });
});
