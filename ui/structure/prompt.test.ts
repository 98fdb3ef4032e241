import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { NoTextError } from "./errors";
import { fixedThree, formatPromptLine, ocrToLines, type InputLine } from "./input";
import { chatPrompt, cleanModelOutput, LAYOUT_SYSTEM_PROMPT, modelCall } from "./model";
import { buildStructurePrompt, EXAMPLE_ANSWER, EXAMPLE_LINES, schemaForLines, structureCall } from "./prompt";

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), "utf8");

function input(id: number, x: number, y: number, h: number, text: string): InputLine {
  return { id, text, box: { x, y, w: 0.3, h }, confidence: 0.9 };
}

describe("model call convention", () => {
  it("wraps system and user text in the chat template with a final line feed", () => {
    expect(chatPrompt("Sys", "Ask\nmore")).toBe(
      "<|im_start|>system\nSys<|im_end|>\n<|im_start|>user\nAsk\nmore<|im_end|>\n<|im_start|>assistant\n",
    );
  });

  it("fills the defaults and writes numbers in their shortest form", () => {
    const request = modelCall({ user: "u", schema: { type: "object", required: ["a"] } });
    expect(request.prompt).toBe(chatPrompt(LAYOUT_SYSTEM_PROMPT, "u"));
    expect(request.schema).toBe('{"type":"object","required":["a"]}');
    expect(request.args).toEqual([
      "--temp",
      "0",
      "-s",
      "1",
      "-n",
      "2048",
      "-c",
      "8192",
      "-no-cnv",
      "--no-display-prompt",
      "--simple-io",
      "--no-warmup",
    ]);
    const tuned = modelCall({ user: "u", system: "S", schema: {}, temperature: 0.3, seed: 7, maxTokens: 512 });
    expect(tuned.prompt.startsWith("<|im_start|>system\nS<|im_end|>\n")).toBe(true);
    expect(tuned.args.slice(0, 6)).toEqual(["--temp", "0.3", "-s", "7", "-n", "512"]);
  });

  it.each([
    ['  {"a":1}\n[end of text]\n', '{"a":1}'],
    ['{"a":1} [end of text]', '{"a":1}'],
    ["\n{}\n", "{}"],
    ["[end of text] {}", "[end of text] {}"],
    ["", ""],
  ])("cleanModelOutput(%j) is %j", (raw, cleaned) => {
    expect(cleanModelOutput(raw)).toBe(cleaned);
  });
});

describe("prompt lines", () => {
  it.each([
    [0.05, "0.050"],
    [0, "0.000"],
    [1, "1.000"],
    // Halves round up on the decimal form, where binary rounding would go down.
    [0.1235, "0.124"],
    [1.0005, "1.001"],
    [0.0285, "0.029"],
    [0.0004999, "0.000"],
    [0.0005, "0.001"],
    [0.9996, "1.000"],
    [1e-7, "0.000"],
    [12.3456, "12.346"],
    [-0.0005, "-0.001"],
    [-0.0004, "0.000"],
  ])("fixedThree(%d) is %s", (value, text) => {
    expect(fixedThree(value)).toBe(text);
  });

  it("writes id, box without width and the collapsed text", () => {
    expect(formatPromptLine(input(12, 0.09, 0.6, 0.028, "  npm \t run\u00a0build "))).toBe(
      "12\t0.090,0.600,0.028\tnpm run build",
    );
  });

  it("numbers recognised lines in order and keeps a missing confidence as null", () => {
    const box = { x: 0, y: 0, w: 1, h: 1 };
    expect(
      ocrToLines([
        { text: "a", box, confidence: 0.5 },
        { text: "b", box, confidence: null },
        { text: "c", box },
      ]),
    ).toEqual([
      { id: 0, text: "a", box, confidence: 0.5 },
      { id: 1, text: "b", box, confidence: null },
      { id: 2, text: "c", box, confidence: null },
    ]);
  });
});

describe("buildStructurePrompt", () => {
  it("matches the reference prompt text exactly", () => {
    const lines = [
      input(3, 0.1235, 1.0005, 0.03, "  Quarterly\u00a0report  "),
      input(4, 0, 0.5, 0.0285, "Revenue\tgrew 4%"),
      input(7, 0.1, 0.2, 0.0145, "see  page 2"),
    ];
    expect(buildStructurePrompt(lines)).toBe(fixture("structure-prompt.txt"));
  });

  it("shows the fifteen example lines with the compact example answer", () => {
    expect(EXAMPLE_LINES).toHaveLength(15);
    const prompt = buildStructurePrompt([input(0, 0, 0, 0.1, "x")]);
    expect(prompt).toContain("EXAMPLE JSON:\n" + JSON.stringify(EXAMPLE_ANSWER) + "\n\nLINES (1 lines, ids 0 to 0,");
    expect(prompt.endsWith("\n\nJSON:")).toBe(true);
  });

  it("refuses to build a prompt without lines", () => {
    expect(() => buildStructurePrompt([])).toThrow(NoTextError);
  });
});

describe("schemaForLines", () => {
  it("limits every id to the input ids, with keys in order", () => {
    const lines = [input(2, 0, 0, 0.1, "a"), input(5, 0, 0, 0.1, "b")];
    const id = '{"type":"integer","enum":[2,5]}';
    expect(JSON.stringify(schemaForLines(lines))).toBe(
      '{"type":"object","properties":{"blocks":{"type":"array","items":{"type":"object","properties":{' +
        '"type":{"enum":["heading","paragraph","list","table","code","caption"]},"level":{"enum":[1,2,3]},' +
        `"ordered":{"type":"boolean"},"lineIds":{"type":"array","items":${id}},` +
        `"rows":{"type":"array","items":{"type":"array","items":${id}}}},"required":["type","lineIds"]}},` +
        `"dropped":{"type":"array","items":{"type":"object","properties":{"lineId":${id},"reason":{"type":"string"}},` +
        '"required":["lineId","reason"]}}},"required":["blocks","dropped"]}',
    );
  });

  it("is sent compact in the structuring request, which takes sampling overrides", () => {
    const lines = [input(0, 0, 0, 0.1, "a")];
    const request = structureCall(lines);
    expect(request.schema).toBe(JSON.stringify(schemaForLines(lines)));
    expect(request.schema).not.toMatch(/\s/);
    expect(request.prompt).toBe(chatPrompt(LAYOUT_SYSTEM_PROMPT, buildStructurePrompt(lines)));
    expect(request.args.slice(0, 6)).toEqual(["--temp", "0", "-s", "1", "-n", "2048"]);
    expect(structureCall(lines, { temperature: 0.3, seed: 7 }).args.slice(0, 6)).toEqual([
      "--temp",
      "0.3",
      "-s",
      "7",
      "-n",
      "2048",
    ]);
  });
});
