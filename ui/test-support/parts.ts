// Small block-tree fixtures for store and copy tests: lines get ids in order and plausible boxes.

import { rowToCapture, sumParts, type Capture } from "../store/captures";
import { treeCounts } from "../structure/text";
import type { Block, BlockType, Line, Part, PartMeta } from "../structure/tree";

export function line(id: number, text: string): Line {
  return { id, text, raw: text, box: { x: 0.05, y: 0.1 * id, w: 0.6, h: 0.08 } };
}

/** A block of `type` holding the given line texts. */
export function block(type: BlockType, texts: readonly string[], extra: Partial<Block> = {}): Block {
  return { type, lines: texts.map((text, i) => line(i, text)), ...extra };
}

export function heading(text: string, level: 1 | 2 | 3 = 1): Block {
  return block("heading", [text], { level });
}

export function paragraph(...texts: string[]): Block {
  return block("paragraph", texts);
}

/** A part with counts worked out from its blocks, so stored sums can be checked against them. */
export function part(blocks: Block[], meta: Partial<PartMeta> = {}): Part {
  return {
    blocks,
    meta: {
      ...treeCounts(blocks),
      capturedAt: "2025-03-04T05:06:07.089Z",
      os: "linux",
      modelId: "qwen3-4b-instruct-2507",
      modelVersion: "q4_k_m-1",
      ...meta,
    },
  };
}

/** A capture as the repository reads back a row holding `parts`, with sums worked out; `row` overrides columns. */
export function storedCapture(parts: Part[], row: Record<string, unknown> = {}): Capture {
  const sums = sumParts(parts);
  return rowToCapture({
    id: 1,
    created_at: parts[0]?.meta.capturedAt ?? "2025-03-04T05:06:07.089Z",
    kind: parts.length > 1 ? "session" : "capture",
    format: "plain",
    word_count: sums.words,
    line_count: sums.lines,
    block_count: sums.blocks,
    os: "linux",
    model_id: "m",
    model_version: "v",
    plain_text: sums.plain,
    tree_json: JSON.stringify(parts),
    pinned: 0,
    source_name: null,
    clean_json: null,
    ...row,
  });
}
