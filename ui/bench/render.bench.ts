// Rendering cost of a large capture: a 2,000-line part of mixed blocks in each format.
// Run: npx vitest bench --run ui/bench/render.bench.ts

import { bench, describe } from "vitest";
import { FORMATS, renderPart } from "../render/render";
import type { Block, Line } from "../structure/tree";

function makeBlocks(lineTotal: number): Block[] {
  const blocks: Block[] = [];
  let id = 0;
  const line = (text: string, x: number): Line => {
    const y = (id % 200) / 200;
    return { id: id++, text, raw: text, box: { x, y, w: text.length * 0.008, h: 0.004 } };
  };
  const words = "the quick brown fox jumps over a lazy dog while Fri- day results snake_case <tag> & more".split(" ");
  const sentence = (n: number) =>
    Array.from({ length: 8 + (n % 7) }, (_, k) => words[(n + k) % words.length]).join(" ");
  while (id < lineTotal) {
    const kind = blocks.length % 5;
    if (kind === 0) {
      blocks.push({ type: "heading", level: 2, lines: [line(`Section ${blocks.length}`, 0.05)] });
    } else if (kind === 1) {
      blocks.push({ type: "paragraph", lines: Array.from({ length: 6 }, (_, k) => line(sentence(id + k), 0.05)) });
    } else if (kind === 2) {
      blocks.push({
        type: "list",
        ordered: blocks.length % 2 === 0,
        lines: Array.from({ length: 5 }, (_, k) => line(`- item ${k} ${sentence(k)}`, 0.08)),
      });
    } else if (kind === 3) {
      const rows = Array.from({ length: 4 }, (_, r) =>
        Array.from({ length: 3 }, (_, c) => line(c === 2 ? sentence(r) : `r${r}c${c}`, 0.05 + c * 0.3)),
      );
      blocks.push({ type: "table", lines: rows.flat(), rows });
    } else {
      blocks.push({
        type: "code",
        lines: Array.from({ length: 4 }, (_, k) => line(`${"  ".repeat(k)}call(${k}) \`x\``, 0.05 + k * 0.016)),
      });
    }
  }
  return blocks;
}

const blocks = makeBlocks(2000);

describe(`render ${blocks.length} blocks of 2,000 lines`, () => {
  for (const format of FORMATS) {
    bench(format, () => {
      renderPart(blocks, format);
    });
  }
});
