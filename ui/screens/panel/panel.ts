// The result panel's decisions, apart from the DOM: what the status chip says, what a key does, the meta line.

import { isFormat, type Format } from "../../render/render";
import type { Capture } from "../../store/captures";
import type { LastAutoCopy, Refinement } from "../../store/settings";
import { wordsText } from "../shared/counts";
import { FORMAT_INFO, formatForDigit } from "../shared/formats";
import type { ResultStatus } from "../shared/resultStatus";

export const UNAVAILABLE_SENTENCE = "It may have been deleted from your captures.";

/** What the chip says about an automatic copy that did not leave cleaning to the panel. */
export function autoCopyStatus(outcome: LastAutoCopy, format: Format): ResultStatus {
  if (outcome.auto === "copied") return { tone: "ok", text: `Copied as ${FORMAT_INFO[format].name}` };
  return { tone: "warn", text: outcome.message || "Not copied" };
}

export const REFINING_NOTE = "Refining the layout on this device…";
export const REFINE_FAILED_NOTE = "The model couldn't refine this, so the quick layout stays.";
export const NO_MODEL_NOTE = "A quick layout. Set up the reading model to have captures refined.";

/** The quiet line under the title about the model's refinement, or null when there is nothing to say. */
export function refinementNote(refine: Refinement | null): string | null {
  if (refine === "refining") return REFINING_NOTE;
  if (refine === "failed") return REFINE_FAILED_NOTE;
  if (refine === "no-model") return NO_MODEL_NOTE;
  return null;
}

/** What the chip says once the model's structure has replaced the instant one, or null to leave the chip as it is. */
export function refinedStatus(refine: Refinement, format: Format): ResultStatus | null {
  if (refine === "copied") return { tone: "ok", text: `Refined and copied as ${FORMAT_INFO[format].name}` };
  if (refine === "kept") return { tone: "ok", text: "Refined. Your clipboard was left as it was" };
  if (refine === "refined") return { tone: "ok", text: "Refined. Ready to copy" };
  return null;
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
