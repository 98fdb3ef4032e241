import { describe, expect, it } from "vitest";
import { splitAtGaps } from "./cells";
import type { OcrLine, OcrWord } from "./input";

// An image 1000 by 200 px; a line 0.1 high is 20 px tall, so gaps over 28 px (0.028 of the width) cut.
const SIZE = { width: 1000, height: 200 };

/** A line from its words, each given as [text, left, width] in fractions of the image width. */
function line(y: number, h: number, ...words: [string, number, number][]): OcrLine {
  const boxes: OcrWord[] = words.map(([text, x, w]) => ({ text, box: { x, y, w, h } }));
  const left = boxes[0].box.x;
  const right = Math.max(...boxes.map((word) => word.box.x + word.box.w));
  return {
    text: words.map(([text]) => text).join(" "),
    box: { x: left, y, w: right - left, h },
    confidence: 0.9,
    words: boxes,
  };
}

const texts = (lines: readonly OcrLine[]) => lines.map((l) => l.text);
const rounded = ({ x, y, w, h }: OcrLine["box"]) => [x, y, w, h].map((n) => Math.round(n * 1e6) / 1e6);

describe("splitAtGaps", () => {
  it("cuts a table row at its wide gaps into lines with their own boxes and words", () => {
    const row = line(0.2, 0.1, ["Docs", 0.05, 0.04], ["team", 0.095, 0.04], ["Ada", 0.4, 0.03], ["2024", 0.7, 0.04]);
    const cells = splitAtGaps([row], SIZE);
    expect(texts(cells)).toEqual(["Docs team", "Ada", "2024"]);
    expect(rounded(cells[0].box)).toEqual([0.05, 0.2, 0.085, 0.1]);
    expect(cells[1].words).toEqual([{ text: "Ada", box: { x: 0.4, y: 0.2, w: 0.03, h: 0.1 } }]);
    expect(cells.every((cell) => cell.confidence === 0.9)).toBe(true);
  });

  it("keeps the order of recognition, a row's cells where the row was", () => {
    const lines = [
      line(0.05, 0.1, ["Owners", 0.05, 0.1]),
      line(0.2, 0.1, ["Name", 0.05, 0.05], ["Owner", 0.5, 0.06]),
      line(0.35, 0.1, ["Docs", 0.05, 0.05], ["Ada", 0.5, 0.04]),
    ];
    expect(texts(splitAtGaps(lines, SIZE))).toEqual(["Owners", "Name", "Owner", "Docs", "Ada"]);
  });

  // Each line is 0.1 high (20 px): a cut needs a gap over 28 px.
  it.each<[string, OcrLine, string[]]>([
    [
      "prose with ordinary spaces",
      line(0.2, 0.1, ["The", 0.05, 0.03], ["ferry", 0.09, 0.05], ["leaves", 0.15, 0.06]),
      ["The ferry leaves"],
    ],
    ["a gap just under the limit", line(0.2, 0.1, ["a", 0.05, 0.01], ["b", 0.087, 0.01]), ["a b"]],
    ["a gap just over the limit", line(0.2, 0.1, ["a", 0.05, 0.01], ["b", 0.089, 0.01]), ["a", "b"]],
    [
      "a ruled row: its rules cut and are left out",
      line(
        0.2,
        0.1,
        ["|", 0.01, 0.002],
        ["Name", 0.02, 0.05],
        ["|", 0.08, 0.002],
        ["Owner", 0.09, 0.06],
        ["|", 0.16, 0.002],
      ),
      ["Name", "Owner"],
    ],
    [
      "a shell pipe: one bar inside the line is an operator",
      line(
        0.2,
        0.1,
        ["ps", 0.05, 0.02],
        ["aux", 0.08, 0.03],
        ["|", 0.12, 0.005],
        ["grep", 0.135, 0.04],
        ["x", 0.185, 0.01],
      ),
      ["ps aux | grep x"],
    ],
    [
      "code with a comment aligned far to the right",
      line(
        0.2,
        0.1,
        ["int", 0.05, 0.03],
        ["x", 0.09, 0.01],
        ["=", 0.11, 0.01],
        ["0;", 0.13, 0.02],
        ["//", 0.5, 0.02],
        ["counter", 0.53, 0.07],
      ),
      ["int x = 0; // counter"],
    ],
    [
      "a line of code by itself, with a wide gap",
      line(0.2, 0.1, ["return", 0.05, 0.06], ["compute(a);", 0.3, 0.11]),
      ["return compute(a);"],
    ],
    [
      "values aligned after their names",
      line(0.2, 0.1, ["width", 0.05, 0.05], ["=", 0.3, 0.01], ["10", 0.32, 0.02]),
      ["width = 10"],
    ],
  ])("%s", (_name, input, expected) => {
    expect(texts(splitAtGaps([input], SIZE))).toEqual(expected);
  });

  it("measures gaps in line heights: the same 40 px gap cuts small text and not a large heading", () => {
    const small = line(0.2, 0.1, ["a", 0.05, 0.01], ["b", 0.1, 0.01]);
    const large = line(0.4, 0.2, ["A", 0.05, 0.02], ["B", 0.11, 0.02]);
    expect(texts(splitAtGaps([small, large], SIZE))).toEqual(["a", "b", "A B"]);
  });

  it("leaves lines alone without word boxes or an image size", () => {
    const row = line(0.2, 0.1, ["Docs", 0.05, 0.05], ["Ada", 0.5, 0.04]);
    const { words: _words, ...bare } = row;
    expect(splitAtGaps([bare], SIZE)).toEqual([bare]);
    expect(splitAtGaps([row], { width: 0, height: 0 })).toEqual([row]);
  });
});
