// The structuring request: a prompt that shows the model one worked example,
// and a schema whose id enums keep it from naming lines that do not exist.

import { NoTextError } from "./errors";
import { formatPromptLine, type InputLine } from "./input";
import { LAYOUT_SYSTEM_PROMPT, modelCall, type ModelRequest, type SamplingOptions } from "./model";
import { BLOCK_TYPES } from "./tree";

function exampleLine(id: number, x: number, y: number, h: number, text: string): InputLine {
  // The width is never sent; a plausible one keeps the example renderable.
  return { id, text, box: { x, y, w: Math.round(text.length * 12) / 1000, h }, confidence: null };
}

/** Fifteen lines of a small page: heading, hyphen-split paragraph, list, table, code, page number. */
export const EXAMPLE_LINES: readonly InputLine[] = [
  exampleLine(0, 0.05, 0.05, 0.06, "Meeting notes"),
  exampleLine(1, 0.05, 0.12, 0.03, "We agreed to ship on Fri-"),
  exampleLine(2, 0.05, 0.16, 0.03, "day and review the results."),
  exampleLine(3, 0.05, 0.22, 0.045, "Next steps"),
  exampleLine(4, 0.07, 0.28, 0.03, "- Write the changelog"),
  exampleLine(5, 0.07, 0.32, 0.03, "- Tag the release"),
  exampleLine(6, 0.05, 0.4, 0.03, "Name"),
  exampleLine(7, 0.5, 0.4, 0.03, "Owner"),
  exampleLine(8, 0.05, 0.44, 0.03, "Docs"),
  exampleLine(9, 0.5, 0.44, 0.03, "Ada"),
  exampleLine(10, 0.05, 0.52, 0.03, "Run it with:"),
  exampleLine(11, 0.09, 0.56, 0.028, "npm run build"),
  exampleLine(12, 0.09, 0.6, 0.028, "npm test"),
  exampleLine(13, 0.05, 0.66, 0.03, "Then check the output."),
  exampleLine(14, 0.8, 0.95, 0.025, "Page 2"),
];

/** The answer the example lines should get; keys in the order the model is shown. */
export const EXAMPLE_ANSWER = {
  blocks: [
    { type: "heading", level: 1, lineIds: [0] },
    { type: "paragraph", lineIds: [1, 2] },
    { type: "heading", level: 2, lineIds: [3] },
    { type: "list", ordered: false, lineIds: [4, 5] },
    {
      type: "table",
      lineIds: [6, 7, 8, 9],
      rows: [
        [6, 7],
        [8, 9],
      ],
    },
    { type: "paragraph", lineIds: [10] },
    { type: "code", lineIds: [11, 12] },
    { type: "paragraph", lineIds: [13] },
  ],
  dropped: [{ lineId: 14, reason: "page number" }],
};

const INSTRUCTIONS = [
  "You group lines of text recognised from a screenshot into document blocks.",
  "Each input line is: id, TAB, x,y,height (0..1 of the region), TAB, text. Lines are in reading order. " +
    "A short line that sits alone above a paragraph or list, or is taller than the lines around it, " +
    "is a heading and never part of the list below it. List items are the repeated short lines under it.",
  "Return JSON only. You may only group lines by id and classify the groups. You must not output any text.",
  "Block types: heading (with level 1-3), paragraph, list (ordered true or false), " +
    "table (rows = arrays of line ids, one id per cell), code, caption.",
  "Every line id must appear exactly once: in one block, or in dropped with a short reason " +
    "such as page header, page number, UI chrome.",
  "Never use an id that is not in the input. Keep the order of the lines. " +
    "For tables, lineIds is the rows flattened in order.",
  "Work through the lines once, from the first to the last. Each block takes the next unused lines; " +
    "once a line is in a block it is finished and never appears again. " +
    "A code block holds only the code lines, and the sentence after it starts a new paragraph block.",
];

export function buildStructurePrompt(lines: readonly InputLine[]): string {
  if (lines.length === 0) throw new NoTextError();
  const first = lines[0].id;
  const last = lines[lines.length - 1].id;
  return [
    ...INSTRUCTIONS,
    "",
    "EXAMPLE LINES:",
    ...EXAMPLE_LINES.map(formatPromptLine),
    "EXAMPLE JSON:",
    JSON.stringify(EXAMPLE_ANSWER),
    "",
    `LINES (${lines.length} lines, ids ${first} to ${last}, each used exactly once):`,
    ...lines.map(formatPromptLine),
    "",
    "JSON:",
  ].join("\n");
}

/** The answer's JSON schema; every id position is limited to the input ids. */
export function schemaForLines(lines: readonly InputLine[]): object {
  const id = () => ({ type: "integer", enum: lines.map((line) => line.id) });
  return {
    type: "object",
    properties: {
      blocks: {
        type: "array",
        items: {
          type: "object",
          properties: {
            type: { enum: [...BLOCK_TYPES] },
            level: { enum: [1, 2, 3] },
            ordered: { type: "boolean" },
            lineIds: { type: "array", items: id() },
            rows: { type: "array", items: { type: "array", items: id() } },
          },
          required: ["type", "lineIds"],
        },
      },
      dropped: {
        type: "array",
        items: {
          type: "object",
          properties: { lineId: id(), reason: { type: "string" } },
          required: ["lineId", "reason"],
        },
      },
    },
    required: ["blocks", "dropped"],
  };
}

/** The structuring request for these lines; the document import overrides the sampling. */
export function structureCall(lines: readonly InputLine[], options: SamplingOptions = {}): ModelRequest {
  return modelCall({
    system: LAYOUT_SYSTEM_PROMPT,
    user: buildStructurePrompt(lines),
    schema: schemaForLines(lines),
    maxTokens: 2048,
    ...options,
  });
}
