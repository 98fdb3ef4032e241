import { describe, expect, it } from "vitest";
import { NoTextError } from "./errors";
import pages from "./fixtures/layout-pages.json";
import { ocrToLines, type InputLine, type OcrLine } from "./input";
import { LAYOUT_MODEL_ID, LAYOUT_MODEL_VERSION, layoutStructure } from "./layout";
import { blockText } from "./text";
import type { Block } from "./tree";
import { validateAnswer } from "./validate";

// The fixtures are real recognition of small rendered pages (benchmarks/layout/make_fixtures.mjs):
// "lines" as recognition gives them, "cells" as they come when table rows are cut into cells.
// Their expected blocks were read from each page's DOM.

interface Expected {
  type: string;
  level?: number;
  ordered?: boolean;
  lineIds: number[];
  rows?: number[][];
}

interface Page {
  name: string;
  lines: OcrLine[];
  expected: Expected[];
  cells: OcrLine[];
  expectedCells: Expected[];
}

const fixtures = pages as Page[];
const page = (name: string) => fixtures.find((p) => p.name === name) as Page;
const meta = { os: "linux", capturedAt: "2026-03-01T09:30:00.000Z" };

function layout(lines: readonly OcrLine[]): Block[] {
  return layoutStructure(ocrToLines(lines), meta).blocks;
}

// A block as the DOM describes it: type, heading level, list kind, line ids and table rows.
function shape(block: Block): Expected {
  return {
    type: block.type,
    ...(block.type === "heading" && { level: block.level }),
    ...(block.type === "list" && { ordered: block.ordered }),
    lineIds: block.lines.map((line) => line.id),
    ...(block.rows !== undefined && { rows: block.rows.map((row) => row.map((cell) => cell.id)) }),
  };
}

const cases = fixtures.flatMap((p) => [
  { name: p.name, variant: "lines", lines: p.lines, expected: p.expected },
  { name: p.name, variant: "cells", lines: p.cells, expected: p.expectedCells },
]);

describe("layoutStructure on recognised pages", () => {
  it.each(cases)("reads the blocks of $name ($variant)", ({ lines, expected }) => {
    expect(layout(lines).map(shape)).toEqual(expected);
  });

  it.each(cases)("passes the checks of a model answer on $name ($variant)", ({ lines }) => {
    const input = ocrToLines(lines);
    const part = layoutStructure(input, meta);
    // Every line once, in recognition order, and the blocks rebuilt from their ids are the same.
    expect(part.blocks.flatMap((block) => block.lines.map((line) => line.id))).toEqual(input.map((line) => line.id));
    const answer = {
      blocks: part.blocks.map((block) => ({
        type: block.type,
        lineIds: block.lines.map((line) => line.id),
        ...(block.level !== undefined && { level: block.level }),
        ...(block.ordered !== undefined && { ordered: block.ordered }),
        ...(block.rows !== undefined && { rows: block.rows.map((row) => row.map((cell) => cell.id)) }),
      })),
      dropped: [],
    };
    expect(validateAnswer(input, JSON.stringify(answer))).toEqual(part.blocks);
  });
});

describe("layoutStructure", () => {
  it("joins a word split at a line end in a paragraph", () => {
    const [, paragraph] = layout(page("article").lines);
    expect(paragraph.lines.map((line) => line.text)).toEqual([
      expect.stringMatching(/rev-$/),
      expect.stringMatching(/^iew .* sup-$/),
      expect.stringMatching(/^port /),
    ]);
    expect(blockText(paragraph)).toContain("the last review of its error");
    expect(blockText(paragraph)).toContain("the support team");
  });

  // Thresholds follow the capture's own line height, character width and gaps, so the same
  // text read at another zoom, or from another corner of the screen, lays out the same.
  it.each([
    { what: "half the size", sx: 0.5, sy: 0.5, dx: 0, dy: 0 },
    { what: "twice as tall an area", sx: 1, sy: 0.5, dx: 0, dy: 0.3 },
    { what: "a narrower, shifted area", sx: 0.6, sy: 1, dx: 0.25, dy: 0 },
    { what: "a quarter of the width", sx: 0.25, sy: 1, dx: 0.7, dy: 0 },
  ])("lays out the same at $what", ({ sx, sy, dx, dy }) => {
    for (const p of fixtures) {
      for (const lines of [p.lines, p.cells]) {
        const moved = lines.map((line) => ({
          ...line,
          box: { x: dx + line.box.x * sx, y: dy + line.box.y * sy, w: line.box.w * sx, h: line.box.h * sy },
        }));
        expect(layout(moved).map(shape), p.name).toEqual(layout(lines).map(shape));
      }
    }
  });

  it("keeps the ids of the lines it is given, as a document's numbering", () => {
    const input: InputLine[] = ocrToLines(page("lists").lines).map((line) => ({ ...line, id: line.id + 40 }));
    const blocks = layoutStructure(input, meta).blocks;
    expect(blocks.flatMap((block) => block.lines.map((line) => line.id))).toEqual(input.map((line) => line.id));
  });

  it("writes the counts and names itself as the maker", () => {
    const part = layoutStructure(ocrToLines(page("table").cells), {
      os: "linux",
      capturedAt: new Date("2026-03-01T09:30:00Z"),
    });
    expect(part.meta).toEqual({
      wordCount: 29,
      lineCount: 14,
      blockCount: 4,
      capturedAt: "2026-03-01T09:30:00.000Z",
      os: "linux",
      modelId: LAYOUT_MODEL_ID,
      modelVersion: LAYOUT_MODEL_VERSION,
    });
  });

  it("throws the no-text error for an area without lines", () => {
    expect(() => layoutStructure([], meta)).toThrow(NoTextError);
  });
});
