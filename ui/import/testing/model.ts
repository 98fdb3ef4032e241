// A stand-in for the language model in pipeline tests: it reads the input
// lines back out of the structuring prompt and answers with a layout decided
// by the test, so every prompt, retry and chunk can be seen.

import type { ModelRunner } from "../../structure/model";

export interface PromptLine {
  id: number;
  x: number;
  y: number;
  h: number;
  text: string;
}

export interface ModelCall {
  lines: PromptLine[];
  args: string[];
}

/** The input lines of a structuring prompt (not its example lines). */
export function promptLines(prompt: string): PromptLine[] {
  const header = prompt.indexOf("\nLINES (");
  const start = prompt.indexOf("\n", header + 1) + 1;
  const end = prompt.lastIndexOf("\n\nJSON:");
  return prompt
    .slice(start, end)
    .split("\n")
    .map((row) => {
      const [id, position, text] = row.split("\t");
      const [x, y, h] = position.split(",").map(Number);
      return { id: Number(id), x, y, h, text };
    });
}

type Decision = object | string;

/**
 * A model runner that answers each call with `decide` (an answer object, sent
 * as the completion program would, or any text) and records every call.
 */
export function scriptedModel(decide: (lines: PromptLine[], call: ModelCall, index: number) => Decision) {
  const calls: ModelCall[] = [];
  const run: ModelRunner = async (prompt, _schema, args) => {
    const call = { lines: promptLines(prompt), args };
    calls.push(call);
    const answer = decide(call.lines, call, calls.length - 1);
    return typeof answer === "string" ? answer : `${JSON.stringify(answer)}\n[end of text]\n`;
  };
  return { run, calls };
}

const ids = (lines: readonly PromptLine[]) => lines.map((line) => line.id);

/** Every line in one block of this type. */
export function oneBlock(type: string) {
  return (lines: PromptLine[]) => ({ blocks: [{ type, lineIds: ids(lines) }], dropped: [] });
}

/**
 * A plain reading: "# " lines are headings, "- " or "• " lines list items, a
 * line of digits alone a dropped page number, and other lines paragraphs that
 * end with a finished sentence.
 */
export function layoutByText(lines: PromptLine[]) {
  type AnswerBlock = { type: string; level?: number; ordered?: boolean; lineIds: number[] };
  const blocks: AnswerBlock[] = [];
  const dropped: { lineId: number; reason: string }[] = [];
  // The block that the next line of its type carries on, if any.
  const open = new Map<string, AnswerBlock>();
  for (const { id, text } of lines) {
    if (/^\d+$/.test(text)) {
      dropped.push({ lineId: id, reason: "page number" });
      continue;
    }
    if (text.startsWith("# ")) {
      blocks.push({ type: "heading", level: 1, lineIds: [id] });
      open.clear();
      continue;
    }
    const type = /^[-•] /.test(text) ? "list" : "paragraph";
    let block = open.get(type);
    if (!block) {
      block = type === "list" ? { type, ordered: false, lineIds: [] } : { type, lineIds: [] };
      blocks.push(block);
      open.clear();
      open.set(type, block);
    }
    block.lineIds.push(id);
    if (type === "paragraph" && /[.!?:]$/.test(text)) open.clear();
  }
  return { blocks, dropped };
}
