// @vitest-environment jsdom
// Random and mutated input for the RTF scanner and the zip and XML intake:
// every outcome must be a read document that survives a JSON round trip, or a
// DocumentError. Seeded, so a failure repeats; bounded to a few seconds.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { decodeLatin1 } from "./decode";
import type { ReaderResult } from "./document";
import { DocumentError } from "./errors";
import { readMarkdown, readPlainText } from "./markdown";
import { readDocument } from "./read";
import { readRtf } from "./rtf";
import { fixtureBytes } from "./testing/summary";
import { parseXml } from "./xml";

const SEED = 20261215;

/** The reader's answer is sound data, or it failed the way a user's file may fail. */
function settle(read: () => ReaderResult): void {
  let result: ReaderResult;
  try {
    result = read();
  } catch (error) {
    if (error instanceof DocumentError) return;
    throw error;
  }
  // NaN, infinities and undefined do not survive JSON: stored trees must.
  expect(JSON.parse(JSON.stringify(result))).toEqual(result);
  for (const page of result.pages) {
    for (const segment of page.segments) {
      if (segment.type !== "blocks") continue;
      for (const block of segment.blocks) if (block.rows) expect(block.rows.flat()).toEqual(block.lines);
    }
  }
}

async function settleAsync(read: () => Promise<unknown>): Promise<void> {
  try {
    const result = await read();
    expect(JSON.parse(JSON.stringify(result))).toEqual(result);
  } catch (error) {
    if (!(error instanceof DocumentError)) throw error;
  }
}

/** Byte edits: overwrite, delete or duplicate a short range, or cut the end. */
const edit = fc.oneof(
  fc.record({ kind: fc.constant("set" as const), at: fc.nat(), bytes: fc.uint8Array({ minLength: 1, maxLength: 8 }) }),
  fc.record({ kind: fc.constant("delete" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 64 }) }),
  fc.record({ kind: fc.constant("repeat" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 64 }) }),
  fc.record({ kind: fc.constant("cut" as const), at: fc.nat() }),
);
type Edit = typeof edit extends fc.Arbitrary<infer T> ? T : never;

function mutate(source: Uint8Array, edits: readonly Edit[]): Uint8Array {
  let bytes = source;
  for (const change of edits) {
    const at = bytes.length === 0 ? 0 : change.at % bytes.length;
    if (change.kind === "set") {
      bytes = bytes.slice();
      bytes.set(change.bytes.subarray(0, bytes.length - at), at);
    } else if (change.kind === "delete") {
      bytes = Uint8Array.from([...bytes.subarray(0, at), ...bytes.subarray(at + change.length)]);
    } else if (change.kind === "repeat") {
      const piece = bytes.subarray(at, at + change.length);
      bytes = Uint8Array.from([...bytes.subarray(0, at), ...piece, ...piece, ...bytes.subarray(at + piece.length)]);
    } else {
      bytes = bytes.subarray(0, at);
    }
  }
  return bytes;
}

// Control words and symbols the scanner treats specially, so random text reaches its branches.
const RTF_PIECES = [
  "{",
  "}",
  "\\par ",
  "\\pard",
  "\\line",
  "\\tab",
  "\\cell ",
  "\\nestcell",
  "\\row ",
  "\\intbl",
  "\\outlinelevel",
  "\\ls1",
  "\\li",
  "\\fs",
  "\\b",
  "\\b0",
  "\\plain",
  "\\u",
  "\\uc",
  "\\ansicpg",
  "932",
  "65001",
  "\\'",
  "\\'9",
  "\\'e9",
  "\\*",
  "\\~",
  "\\_",
  "\\-",
  "\\\\",
  "\\{",
  "\\}",
  "\\\n",
  "{\\listtext ",
  "{\\footnote ",
  "{\\fonttbl ",
  "\\bin",
  "\\bullet",
  "-",
  "8226",
  "99999999999",
  " ",
  "a",
  "Z",
  "\n",
  "\r",
  "\x93",
  "\xff",
  "?",
];

describe("fuzzing", () => {
  it("scans random RTF-like text without failing other than as a document error", () => {
    const text = fc.array(fc.oneof(fc.constantFrom(...RTF_PIECES), fc.string({ maxLength: 4 })), { maxLength: 120 });
    fc.assert(
      fc.property(text, (pieces) => settle(() => readRtf("{\\rtf1" + pieces.join("")))),
      { seed: SEED, numRuns: 1500 },
    );
  });

  it("reads mutated RTF files from two word processors", () => {
    const sources = [fixtureBytes("office.rtf"), fixtureBytes("sample.rtf")];
    fc.assert(
      fc.property(fc.nat(1), fc.array(edit, { minLength: 1, maxLength: 6 }), (which, edits) =>
        settle(() => readRtf(decodeLatin1(mutate(sources[which], edits)))),
      ),
      { seed: SEED, numRuns: 300 },
    );
  });

  it("reads mutated Word and PowerPoint packages", async () => {
    const sources: [string, Uint8Array][] = [
      ["office.docx", fixtureBytes("office.docx")],
      ["sample.docx", fixtureBytes("sample.docx")],
      ["office.pptx", fixtureBytes("office.pptx")],
      ["slides.pptx", fixtureBytes("slides.pptx")],
    ];
    await fc.assert(
      fc.asyncProperty(fc.nat(3), fc.array(edit, { minLength: 1, maxLength: 4 }), async (which, edits) => {
        const [name, bytes] = sources[which];
        await settleAsync(() => readDocument(name, mutate(bytes, edits)));
      }),
      { seed: SEED, numRuns: 120 },
    );
  });

  it("parses random and mutated XML into an element or a damage error", () => {
    const xml = '<?xml version="1.0"?><a:r xmlns:a="urn:a"><a:t x="1">text &amp; more</a:t><b/><!-- c --></a:r>';
    const pieces = fc.array(
      fc.oneof(
        fc.constantFrom("<", ">", "/", "a", "&", ";", "<!DOCTYPE", "<!ENTITY", "]>", '"', "="),
        fc.string({ maxLength: 3 }),
      ),
      { maxLength: 60 },
    );
    fc.assert(
      fc.property(
        fc.oneof(
          pieces.map((p) => p.join("")),
          fc
            .array(edit, { maxLength: 4 })
            .map((edits) => new TextDecoder().decode(mutate(new TextEncoder().encode(xml), edits))),
        ),
        (text) => {
          try {
            expect(parseXml(text, "a part").nodeType).toBe(1);
          } catch (error) {
            expect(error).toEqual(new DocumentError("damaged", "This file looks damaged: a part is not readable XML."));
          }
        },
      ),
      { seed: SEED, numRuns: 400 },
    );
  });

  it("reads random Markdown and plain text", () => {
    const text = fc.array(
      fc.oneof(
        fc.constantFrom(
          "#",
          "-",
          "*",
          "1.",
          "|",
          "```",
          ">",
          "<",
          "\n",
          "\t",
          "  ",
          "---",
          "[",
          "](",
          "http://x",
          ")",
          "&amp;",
        ),
        fc.string({ maxLength: 5 }),
      ),
      { maxLength: 80 },
    );
    fc.assert(
      fc.property(text, (pieces) => {
        settle(() => readMarkdown(pieces.join("")));
        settle(() => readPlainText(pieces.join("")));
      }),
      { seed: SEED, numRuns: 400 },
    );
  });
});
