// Properties of answer validation over generated lines and answers: an answer is
// accepted only when it uses every recognised line exactly once and invents
// none, an honest grouping is always accepted, and nothing a model can answer
// makes validation fail with anything but a StructureError. Seeded and bounded.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { StructureError } from "./errors";
import type { InputLine } from "./input";
import { collapseSpaces, trimEnd } from "./text";
import { BLOCK_TYPES, type Block } from "./tree";
import { validateAnswer } from "./validate";

const SEED = 20260611;

// Words that reach the joins and the word check: hyphen breaks, case, digits,
// punctuation, non-Latin text and the odd whitespace recognition returns.
const word = fc.oneof(
  fc.constantFrom("Fri-", "day", "e-", "Mail", "3-", "ship", "the", "Ada", "npm", "-", "--", "a-b", "Straße", "東京"),
  fc.stringMatching(/^[a-zA-Z]{1,6}-?$/),
);
const space = fc.constantFrom(" ", "  ", "\t", "\u00a0", "\u3000");
const lineText = fc
  .tuple(fc.array(fc.tuple(word, space), { maxLength: 5 }), fc.constantFrom("", " ", "\t"))
  .map(([pieces, end]) => pieces.map(([w, s]) => w + s).join("") + end);

const inputLines = fc
  .array(lineText, { minLength: 1, maxLength: 10 })
  .map((texts): InputLine[] =>
    texts.map((text, id) => ({ id, text, box: { x: 0.05, y: id / 12, w: 0.4, h: 0.03 }, confidence: 0.9 })),
  );

interface Grouping {
  lines: InputLine[];
  blocks: { type: (typeof BLOCK_TYPES)[number]; lineIds: number[]; rows?: number[][]; level?: number }[];
  dropped: { lineId: number; reason: string }[];
}

/** An honest answer: the ids in order, cut into blocks, some dropped. */
const grouping = inputLines.chain((lines) =>
  fc
    .tuple(
      fc.array(fc.boolean(), { minLength: lines.length, maxLength: lines.length }),
      fc.array(fc.boolean(), { minLength: lines.length, maxLength: lines.length }),
      fc.array(fc.constantFrom(...BLOCK_TYPES), { minLength: lines.length, maxLength: lines.length }),
    )
    .map(([cuts, drops, types]): Grouping => {
      const blocks: Grouping["blocks"] = [];
      const dropped: Grouping["dropped"] = [];
      let current: number[] = [];
      const close = (i: number) => {
        if (current.length === 0) return;
        const type = types[i];
        const block: Grouping["blocks"][number] = { type, lineIds: current };
        if (type === "table") block.rows = current.map((id) => [id]);
        if (type === "heading") block.level = 1 + (i % 3);
        blocks.push(block);
        current = [];
      };
      lines.forEach((line, i) => {
        if (drops[i] && i % 3 === 0) dropped.push({ lineId: line.id, reason: "page number" });
        else current.push(line.id);
        if (cuts[i]) close(i);
      });
      close(lines.length - 1);
      return { lines, blocks, dropped };
    }),
);

/** Ways a model gets the accounting wrong. */
const fault = fc.oneof(
  fc.record({ kind: fc.constant("lose" as const), at: fc.nat() }),
  fc.record({ kind: fc.constant("repeat" as const), at: fc.nat() }),
  fc.record({ kind: fc.constant("invent" as const), id: fc.oneof(fc.integer({ min: 10, max: 99 }), fc.constant(-1)) }),
  fc.record({ kind: fc.constant("swap-rows" as const), at: fc.nat() }),
  fc.record({ kind: fc.constant("fraction" as const), at: fc.nat() }),
);
type Fault = typeof fault extends fc.Arbitrary<infer T> ? T : never;

function withFault(answer: Grouping, change: Fault): Grouping {
  const copy: Grouping = structuredClone(answer);
  const blocks = copy.blocks;
  if (blocks.length === 0) return copy;
  const block = blocks[(change.kind === "invent" ? 0 : change.at) % blocks.length];
  switch (change.kind) {
    case "lose":
      block.lineIds = block.lineIds.slice(1);
      if (block.rows) block.rows = block.rows.slice(1);
      break;
    case "repeat":
      block.lineIds = [...block.lineIds, block.lineIds[0]];
      if (block.rows) block.rows = [...block.rows, [block.lineIds[0]]];
      break;
    case "invent":
      block.lineIds = [...block.lineIds, change.id];
      if (block.rows) block.rows = [...block.rows, [change.id]];
      break;
    case "swap-rows":
      // Reordering another block's ids keeps the accounting whole: only table rows must match.
      if (block.rows && block.rows.length > 1) block.rows = [...block.rows].reverse();
      break;
    case "fraction":
      block.lineIds = block.lineIds.map((id) => id + 0.5);
      break;
  }
  return copy;
}

function answerText(answer: Grouping): string {
  return JSON.stringify({ blocks: answer.blocks, dropped: answer.dropped });
}

/** Validates, and on acceptance checks that the tree holds exactly the recognised lines. */
function acceptedSoundly(lines: readonly InputLine[], text: string): boolean {
  let blocks: Block[];
  try {
    blocks = validateAnswer(lines, text);
  } catch (error) {
    if (error instanceof StructureError) return false;
    throw error;
  }
  const answer = JSON.parse(text) as { dropped: { lineId: number }[] };
  const used = [
    ...blocks.flatMap((block) => block.lines.map((line) => line.id)),
    ...answer.dropped.map((d) => d.lineId),
  ];
  expect(used.slice().sort((a, b) => a - b)).toEqual(lines.map((line) => line.id));
  for (const block of blocks) {
    for (const line of block.rows?.flat() ?? block.lines) {
      const input = lines[line.id];
      expect(line.text).toBe(collapseSpaces(input.text));
      expect(line.raw).toBe(trimEnd(input.text));
      expect(line.box).toEqual(input.box);
    }
    if (block.type === "table") expect(block.rows?.flat()).toEqual(block.lines);
  }
  return true;
}

describe("answer validation", () => {
  it("accepts every honest grouping of the recognised lines", () => {
    fc.assert(
      fc.property(grouping, (answer) => {
        expect(acceptedSoundly(answer.lines, answerText(answer))).toBe(true);
      }),
      { seed: SEED, numRuns: 200 },
    );
  });

  it("rejects an answer that loses, repeats or invents a line", () => {
    fc.assert(
      fc.property(grouping, fault, (answer, change) => {
        const faulty = withFault(answer, change);
        const text = answerText(faulty);
        if (text === answerText(answer)) return; // a change that changed nothing
        expect(acceptedSoundly(answer.lines, text)).toBe(false);
      }),
      { seed: SEED, numRuns: 400 },
    );
  });

  it("fails only with its own errors on anything a model can answer", () => {
    // Answers of roughly the right shape, so the checks past the JSON reader are reached.
    const loose = fc.record(
      {
        blocks: fc.array(
          fc.record(
            {
              type: fc.oneof(fc.constantFrom(...BLOCK_TYPES), fc.jsonValue()),
              lineIds: fc.oneof(fc.array(fc.integer({ min: -1, max: 12 })), fc.jsonValue()),
              level: fc.jsonValue(),
              ordered: fc.jsonValue(),
              rows: fc.oneof(fc.array(fc.array(fc.integer({ min: -1, max: 12 }))), fc.jsonValue()),
              toString: fc.jsonValue(),
            },
            { requiredKeys: [] },
          ),
        ),
        dropped: fc.oneof(
          fc.array(fc.record({ lineId: fc.oneof(fc.integer(), fc.jsonValue()), reason: fc.jsonValue() })),
          fc.jsonValue(),
        ),
      },
      { requiredKeys: [] },
    );
    const text = fc.oneof(
      loose.map((value) => JSON.stringify(value)),
      fc.jsonValue().map((value) => JSON.stringify(value)),
      fc.string(),
      loose.map((value) => JSON.stringify(value).slice(0, -1)),
      fc.constantFrom(
        '{"blocks":[{"__proto__":{"type":"paragraph"},"lineIds":[0]}],"dropped":[]}',
        '{"__proto__":{"blocks":[],"dropped":[]}}',
        '{"blocks":[{"type":"constructor","lineIds":[0]}],"dropped":[]}',
      ),
    );
    fc.assert(
      fc.property(inputLines, text, (lines, answer) => {
        acceptedSoundly(lines, answer);
      }),
      { seed: SEED, numRuns: 800 },
    );
  });
});
