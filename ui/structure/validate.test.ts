import { describe, expect, it } from "vitest";
import { StructureError } from "./errors";
import { exampleAnswer, exampleOcr } from "./fixtures/example";
import { ocrToLines, type InputLine } from "./input";
import { buildBlocks, buildPart, checkTexts, isHyphenJoin, parseModelAnswer, validateAnswer } from "./validate";

const lines = ocrToLines(exampleOcr);
const meta = { os: "linux", modelId: "qwen3-4b-instruct-2507-q4_k_m", modelVersion: "2507", capturedAt: "" };

function rejection(run: () => unknown): { code: string; message: string } {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(StructureError);
    const { code, message, name } = error as StructureError;
    expect(name).toBe("StructureError");
    return { code, message };
  }
  throw new Error("expected a rejection");
}

function simpleLines(...texts: string[]): InputLine[] {
  return ocrToLines(texts.map((text, i) => ({ text, box: { x: 0, y: i / 10, w: 0.5, h: 0.03 }, confidence: 0.9 })));
}

describe("the example answer", () => {
  it("validates into eight blocks built from the recognised lines", () => {
    const part = buildPart(lines, exampleAnswer, { ...meta, capturedAt: new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6)) });
    expect(part.blocks.map((b) => b.type)).toEqual([
      "heading",
      "paragraph",
      "heading",
      "list",
      "table",
      "paragraph",
      "code",
      "paragraph",
    ]);
    expect(part.meta).toEqual({
      wordCount: 36,
      lineCount: 14,
      blockCount: 8,
      capturedAt: "2025-01-02T03:04:05.006Z",
      os: "linux",
      modelId: meta.modelId,
      modelVersion: "2507",
    });
    // The dropped page number leaves no trace.
    expect(JSON.stringify(part)).not.toContain("Page 2");
    expect(JSON.stringify(part.blocks)).not.toContain('"id":14');
    const table = part.blocks[4];
    expect(table.rows?.map((row) => row.map((cell) => cell.text))).toEqual([
      ["Name", "Owner"],
      ["Docs", "Ada"],
    ]);
    expect(part.blocks[0]).toEqual({
      type: "heading",
      lines: [{ id: 0, text: "Meeting notes", raw: "Meeting notes", box: exampleOcr[0].box }],
      level: 1,
    });
    expect(Object.keys(part.blocks[3])).toEqual(["type", "lines", "ordered"]);
    expect(Object.keys(part.blocks[0].lines[0])).toEqual(["id", "text", "raw", "box"]);
  });

  it("accepts an answer with extra keys, 3.0 as an integer and surrounding whitespace", () => {
    const answer =
      ' {"note":"x","blocks":[{"type":"paragraph","lineIds":[0.0,1],"extra":true}],' +
      '"dropped":[{"lineId":2,"reason":"ui","why":1}]} ';
    const blocks = validateAnswer(simpleLines("a", "b", "c"), answer);
    expect(blocks).toEqual([{ type: "paragraph", lines: expect.any(Array) }]);
    expect(blocks[0].lines.map((l) => l.id)).toEqual([0, 1]);
  });
});

describe("answers that are rejected", () => {
  const three = simpleLines("alpha", "beta", "gamma");

  it("rejects text that is not JSON with the reader's error", () => {
    const { code, message } = rejection(() => validateAnswer(three, "Here are the blocks: {"));
    expect(code).toBe("invalid_json");
    expect(message).toMatch(/^Model output was not valid JSON: ./);
  });

  it.each([
    ["null", "top level is not an object"],
    ["[1]", "top level is not an object"],
    ['"text"', "top level is not an object"],
    ['{"dropped":[]}', "blocks is not an array"],
    ['{"blocks":{},"dropped":[]}', "blocks is not an array"],
    ['{"blocks":[]}', "dropped is not an array"],
    ['{"blocks":[[0]],"dropped":[]}', "blocks[0] is not an object"],
    ['{"blocks":[{"type":"quote","lineIds":[0]}],"dropped":[]}', "blocks[0].type is not allowed"],
    ['{"blocks":[{"type":"list","lineIds":[0]},{"lineIds":[1]}],"dropped":[]}', "blocks[1].type is not allowed"],
    ['{"blocks":[{"type":"code","lineIds":[]}],"dropped":[]}', "blocks[0].lineIds must be a non-empty integer array"],
    [
      '{"blocks":[{"type":"code","lineIds":[1.5]}],"dropped":[]}',
      "blocks[0].lineIds must be a non-empty integer array",
    ],
    [
      '{"blocks":[{"type":"code","lineIds":["1"]}],"dropped":[]}',
      "blocks[0].lineIds must be a non-empty integer array",
    ],
    ['{"blocks":[{"type":"heading","lineIds":[0],"level":null}],"dropped":[]}', "blocks[0].level must be 1, 2 or 3"],
    ['{"blocks":[{"type":"heading","lineIds":[0],"level":4}],"dropped":[]}', "blocks[0].level must be 1, 2 or 3"],
    ['{"blocks":[{"type":"list","lineIds":[0],"ordered":"yes"}],"dropped":[]}', "blocks[0].ordered must be boolean"],
    [
      '{"blocks":[{"type":"table","lineIds":[0],"rows":[0]}],"dropped":[]}',
      "blocks[0].rows must be an array of integer arrays",
    ],
    ['{"blocks":[],"dropped":[3]}', "dropped[0] is not an object"],
    ['{"blocks":[],"dropped":[{"lineId":"2","reason":"x"}]}', "dropped[0].lineId must be an integer"],
    ['{"blocks":[],"dropped":[{"lineId":2}]}', "dropped[0].reason must be a string"],
  ])("rejects %s as the wrong shape: %s", (answer, detail) => {
    expect(rejection(() => parseModelAnswer(answer))).toEqual({
      code: "invalid_shape",
      message: `Model output has the wrong shape: ${detail}`,
    });
  });

  it.each([
    [
      "a dropped line also in a block",
      '{"blocks":[{"type":"paragraph","lineIds":[0,1,2]}],"dropped":[{"lineId":1,"reason":"x"}]}',
      "line_reused",
      "Line 1 is used by both block 0 and dropped",
    ],
    [
      "a line used twice in one block",
      '{"blocks":[{"type":"list","lineIds":[0,1,1,2]}],"dropped":[]}',
      "line_reused",
      "Line 1 is used by both block 0 and block 0",
    ],
    [
      "a line in two blocks",
      '{"blocks":[{"type":"heading","lineIds":[0]},{"type":"paragraph","lineIds":[0,1,2]}],"dropped":[]}',
      "line_reused",
      "Line 0 is used by both block 0 and block 1",
    ],
    [
      "an invented line in a block",
      '{"blocks":[{"type":"paragraph","lineIds":[0,1,2,3]}],"dropped":[]}',
      "unknown_line",
      "block 0 references line 3, which does not exist",
    ],
    [
      "an invented dropped line",
      '{"blocks":[{"type":"paragraph","lineIds":[0,1,2]}],"dropped":[{"lineId":-1,"reason":"x"}]}',
      "unknown_line",
      "dropped references line -1, which does not exist",
    ],
    [
      "a forgotten line, the first in input order",
      '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}',
      "line_unaccounted",
      "Line 1 was neither used nor dropped",
    ],
    [
      "a table without rows",
      '{"blocks":[{"type":"table","lineIds":[0,1,2]}],"dropped":[]}',
      "table_mismatch",
      "Table block 0 has no rows",
    ],
    [
      "a table with empty rows",
      '{"blocks":[{"type":"table","lineIds":[0,1,2],"rows":[]}],"dropped":[]}',
      "table_mismatch",
      "Table block 0 has no rows",
    ],
    [
      "a table whose rows are short",
      '{"blocks":[{"type":"table","lineIds":[0,1,2],"rows":[[0,1]]}],"dropped":[]}',
      "table_mismatch",
      "Table block 0 rows do not match its lineIds in order",
    ],
    [
      "a row cell naming a line the list does not hold",
      '{"blocks":[{"type":"list","lineIds":[0,1,2],"rows":[[0,9]]}],"dropped":[]}',
      "unknown_line",
      "line 9 does not exist",
    ],
  ])("rejects %s", (_case, answer, code, message) => {
    expect(rejection(() => validateAnswer(three, answer))).toEqual({ code, message });
  });

  it("rejects a table whose rows swap cells", () => {
    const answer =
      '{"blocks":[{"type":"table","lineIds":[6,7,8,9],"rows":[[6,7],[9,8]]}],"dropped":[' +
      [0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14].map((id) => `{"lineId":${id},"reason":"x"}`).join(",") +
      "]}";
    expect(rejection(() => validateAnswer(lines, answer))).toEqual({
      code: "table_mismatch",
      message: "Table block 0 rows do not match its lineIds in order",
    });
  });

  it("lets a list carry rows of real lines past the accounting", () => {
    const blocks = validateAnswer(
      three,
      '{"blocks":[{"type":"list","lineIds":[0,1,2],"rows":[[0],[2]]}],"dropped":[]}',
    );
    expect(blocks[0].rows?.map((row) => row.map((cell) => cell.text))).toEqual([["alpha"], ["gamma"]]);
  });
});

describe("checkTexts", () => {
  const three = simpleLines("We agreed on Fri-", "day to ship", "it");
  const paragraph = (texts: string[], ids = texts.map((_, i) => i)) => ({
    type: "paragraph" as const,
    lines: texts.map((text, i) => ({ id: ids[i], text, raw: text, box: { x: 0, y: 0, w: 1, h: 1 } })),
  });

  it("accepts a word joined at a hyphen that recognition never produced", () => {
    expect(() =>
      checkTexts(
        three,
        buildBlocks(three, parseModelAnswer('{"blocks":[{"type":"paragraph","lineIds":[0,1,2]}],"dropped":[]}')),
      ),
    ).not.toThrow();
  });

  it("rejects a line whose text was changed", () => {
    expect(rejection(() => checkTexts(three, [paragraph(["We agreed on Fri-", "day to sail"])]))).toEqual({
      code: "text_mismatch",
      message: "Block 0 line 1 text does not equal its OCR line",
    });
  });

  it("rejects a line that names no recognised line", () => {
    expect(rejection(() => checkTexts(three, [paragraph(["it"], [2]), paragraph(["ghost"], [8])]))).toEqual({
      code: "text_mismatch",
      message: "Block 1 line 8 text does not equal its OCR line",
    });
  });

  it("rejects a word joined over more than one line break", () => {
    // Only a pair of consecutive lines may form a new word; a chain of two joins is not recognised.
    const input = simpleLines("con-", "tin-", "ued");
    const answer = '{"blocks":[{"type":"paragraph","lineIds":[0,1,2]}],"dropped":[]}';
    expect(rejection(() => validateAnswer(input, answer))).toEqual({
      code: "word_not_in_ocr",
      message: 'Word "continued" is not in the OCR output',
    });
  });

  it("joins across a blank line as the paragraph text does", () => {
    const input = simpleLines("ship on Fri-", "   ", "day");
    const blocks = validateAnswer(input, '{"blocks":[{"type":"caption","lineIds":[0,1,2]}],"dropped":[]}');
    expect(blocks[0].lines.map((l) => l.text)).toEqual(["ship on Fri-", "", "day"]);
  });

  it("does not join words in lists, tables or code", () => {
    const input = simpleLines("Fri-", "day");
    expect(() =>
      checkTexts(
        input,
        buildBlocks(input, parseModelAnswer('{"blocks":[{"type":"list","lineIds":[0,1]}],"dropped":[]}')),
      ),
    ).not.toThrow();
  });

  it.each([
    ["Friday", ["ship on Fri-", "day now"], true],
    ["Friday", ["Fri-", "", "day"], false],
    ["Friday", ["Fri -", "day"], false],
    ["Friday", ["Fri-", "the day"], false],
    ["email", ["an e-", "mail", "x"], true],
    ["Friday", ["Fri-"], false],
    ["Friday", [], false],
  ])("isHyphenJoin(%j, %j) is %s", (word, texts, expected) => {
    expect(isHyphenJoin(word, texts)).toBe(expected);
  });
});
