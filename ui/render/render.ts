// The four output formats. Renderers are pure: the same blocks always give the
// same text. A capture, session or document renders part by part.

import type { Block, Part } from "../structure/tree";
import { renderMarkdown } from "./markdown";
import { renderPlain } from "./plain";
import { renderHtml } from "./rich";
import { renderVisual } from "./visual";

/** The formats, in the order they are always offered. */
export const FORMATS = ["plain", "rich", "markdown", "visual"] as const;
export type Format = (typeof FORMATS)[number];

export function isFormat(value: unknown): value is Format {
  return typeof value === "string" && (FORMATS as readonly string[]).includes(value);
}

export interface Rendering {
  format: Format;
  text: string;
  /** Present only for "rich"; `text` is then its plain-text twin. */
  html?: string;
}

export function renderPart(blocks: readonly Block[], format: Format): Rendering {
  switch (format) {
    case "rich":
      return { format, text: renderPlain(blocks), html: renderHtml(blocks) };
    case "markdown":
      return { format, text: renderMarkdown(blocks) };
    case "visual":
      return { format, text: renderVisual(blocks) };
    default:
      return { format, text: renderPlain(blocks) };
  }
}

/** Joins parts' renderings: one empty line between texts, one line feed between HTML texts. */
export function joinRenders(renderings: readonly Rendering[], format: Format): Rendering {
  const text = renderings.map((r) => r.text).join("\n\n");
  if (format !== "rich") return { format, text };
  return { format, text, html: renderings.map((r) => r.html ?? "").join("\n") };
}

export function renderParts(parts: readonly Part[], format: Format): Rendering {
  return joinRenders(
    parts.map((part) => renderPart(part.blocks, format)),
    format,
  );
}

export { renderPlain } from "./plain";
export { renderHtml, escapeHtml } from "./rich";
export { renderMarkdown, escapeMarkdown, escapeLineStart } from "./markdown";
export { renderVisual, renderBoxTable, wrapWords, median } from "./visual";
