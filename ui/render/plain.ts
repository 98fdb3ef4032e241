// Plain text that pastes anywhere: list markers normalised, tables as tab-separated rows.

import { blockText, codeText, listItems, padRows, tableCells } from "../structure/text";
import type { Block } from "../structure/tree";

/** "1. " counting from one for ordered lists, "- " for any other. */
export function listPrefix(block: Block, index: number): string {
  return block.ordered === true ? `${index + 1}. ` : "- ";
}

function plainBlock(block: Block): string {
  switch (block.type) {
    case "list":
      return listItems(block)
        .map((item, i) => listPrefix(block, i) + item)
        .join("\n");
    case "table":
      return padRows(tableCells(block))
        .map((row) => row.join("\t"))
        .join("\n");
    case "code":
      return codeText(block);
    default:
      return blockText(block);
  }
}

export function renderPlain(blocks: readonly Block[]): string {
  return blocks.map(plainBlock).join("\n\n");
}
