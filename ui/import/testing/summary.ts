// A compact, readable form of a read document for tests: one string per block
// or lines segment, list items indented two blanks per level.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Block } from "../../structure/tree";
import type { ReadDocument, ReaderResult } from "../document";

function indentOf(x: number): number {
  return Math.round((x - 0.02) / 0.024);
}

export function summariseBlock(block: Block): string {
  if (block.rows) return "table: " + block.rows.map((row) => row.map((cell) => cell.text).join(",")).join(" / ");
  const head =
    block.type === "heading"
      ? `heading${block.level}`
      : block.type === "list"
        ? `list${block.ordered ? " ordered" : ""}`
        : block.type;
  const texts =
    block.type === "list"
      ? block.lines.map((line) => "  ".repeat(indentOf(line.box.x)) + line.text)
      : block.type === "code"
        ? block.lines.map((line) => line.raw)
        : block.lines.map((line) => line.text);
  return `${head}: ${texts.join(" | ")}`;
}

/** Page labels, then each segment's blocks or lines. */
export function summarise(document: ReadDocument | ReaderResult): string[] {
  const out: string[] = [];
  for (const page of document.pages) {
    if (document.pages.length > 1) out.push(`# ${page.label}`);
    for (const segment of page.segments) {
      if (segment.type === "blocks") out.push(...segment.blocks.map(summariseBlock));
      else out.push("lines: " + segment.lines.map((line) => line.text).join(" | "));
    }
  }
  return out;
}

/** The bytes of a committed fixture under tests/fixtures/documents (tests run from the repository root). */
export function fixtureBytes(name: string): Uint8Array {
  return new Uint8Array(readFileSync(join(process.cwd(), "tests/fixtures/documents", name)));
}
