// The result panel's decisions, apart from the DOM: what the status chip says, what a key does, the meta line.

import { isFormat, type Format } from "../../render/render";
import type { Capture } from "../../store/captures";
import type { LastAutoCopy } from "../../store/settings";
import { wordsText } from "../shared/counts";
import { FORMAT_INFO, formatForDigit } from "../shared/formats";
import type { ResultStatus } from "../shared/resultStatus";

export const UNAVAILABLE_SENTENCE = "It may have been deleted from your captures.";

/** What the chip says about an automatic copy that did not leave cleaning to the panel. */
export function autoCopyStatus(outcome: LastAutoCopy, format: Format): ResultStatus {
  if (outcome.auto === "copied") return { tone: "ok", text: `Copied as ${FORMAT_INFO[format].name}` };
  return { tone: "warn", text: outcome.message || "Not copied" };
}

export function storedFormat(capture: Capture): Format {
  return isFormat(capture.format) ? capture.format : "plain";
}

export function metaLine(capture: Capture, locale?: string): string {
  const time = new Date(capture.createdAt).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  return `${time} · ${wordsText(capture.wordCount)} · read on this device`;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface KeyContext {
  /** Text is selected on the page: Control+C is then the ordinary copy of that selection. */
  hasTextSelection: boolean;
  focusOnButton: boolean;
}

export type PanelKeyAction =
  { kind: "close" } | { kind: "copy" } | { kind: "show-in-captures" } | { kind: "format"; format: Format };

export function panelKeyAction(press: KeyPress, context: KeyContext): PanelKeyAction | null {
  const command = press.ctrlKey || press.metaKey;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (key === "Escape") return { kind: "close" };
  if (command && key === "c") return context.hasTextSelection ? null : { kind: "copy" };
  if (command && key === "o") return { kind: "show-in-captures" };
  if (command) return null;
  if (key === "Enter") return context.focusOnButton ? null : { kind: "copy" };
  const format = formatForDigit(key);
  return format ? { kind: "format", format } : null;
}
