// The documents window's decisions, apart from the DOM: texts about the file, the two working steps, what a failure
// is called, the line under the title and what a key does.

import { structurePlan, type StructurePlan } from "../../actions/refine";
import type { DocumentErrorCode, ImportProgress } from "../../import";
import { DocumentError } from "../../import/errors";
import { KINDS } from "../../import/kinds";
import type { Format } from "../../render/render";
import type { Capture } from "../../store/captures";
import type { Refinement, StructureMode } from "../../store/settings";
import { counted, wordsText } from "../shared/counts";
import { formatForDigit } from "../shared/formats";

const KIB = 1024;
const MIB = 1024 * 1024;

/** "12 KB" below 1 MiB (never "0 KB"), otherwise "3.4 MB". */
export function fileSizeText(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

/** "PDF, Word, PowerPoint, Markdown, Plain text or Rich text". */
export function kindsLine(): string {
  const labels = KINDS.map((info) => info.label);
  return `${labels.slice(0, -1).join(", ")} or ${labels[labels.length - 1]}`;
}

export function kindLabel(format: string): string {
  return KINDS.find((info) => info.kind === format)?.label ?? format;
}

export interface Failure {
  headline: string;
  sentence: string;
}

const HEADLINES: Record<DocumentErrorCode, string> = {
  unsupported: "Can't read this kind of file",
  legacy_format: "This is an older Office file",
  too_large: "This file is too large",
  empty: "This file is empty",
  damaged: "This file couldn't be opened",
  encrypted: "This PDF is locked",
  no_text: "No text in this document",
  ocr_unavailable: "Text recognition isn't available",
  stopped: "Stopped",
  structure_failed: "Couldn't lay this out",
};

/** How the window names a failed import: by the document error's code, else as a general failure. */
export function failureOf(error: unknown, sentence: string): Failure {
  if (error instanceof DocumentError && Object.hasOwn(HEADLINES, error.code)) {
    return { headline: HEADLINES[error.code], sentence };
  }
  return { headline: "Couldn't read this document", sentence };
}

/**
 * How a document gets its structure: a capture's plan, except that without the model "Model only" refuses
 * ("needs-model") rather than reading a long file with the quick layout the user chose not to have.
 */
export type DocumentPlan = StructurePlan | "needs-model";

export function documentPlan(mode: StructureMode, modelReady: boolean): DocumentPlan {
  return mode === "model" && !modelReady ? "needs-model" : structurePlan(mode, modelReady);
}

/** Where the model's refinement of the shown document stands; null when there is nothing to say. */
export type DocumentRefinement = Extract<Refinement, "refining" | "failed" | "no-model"> | null;

export type StepMark = "done" | "now" | "next";

export interface Step {
  label: string;
  mark: StepMark;
  /** Null: nothing is said yet. */
  detail: string | null;
}

export interface WorkingView {
  steps: [Step, Step];
  /** 0 to 100, or null for an indeterminate bar. */
  bar: number | null;
  /** How many pages text recognition read, in a sentence; null when none. */
  ocrNote: string | null;
}

function nth(done: number, total: number): number {
  return Math.min(done + 1, total);
}

/** What the working state shows for the latest progress report (null before the first). */
export function workingView(progress: ImportProgress | null): WorkingView {
  const structuring = progress?.phase === "structuring";
  let reading: string;
  if (structuring) reading = "Done";
  else if (progress && progress.total > 0) reading = `Page ${nth(progress.done, progress.total)} of ${progress.total}`;
  else reading = "Opening the file";
  let finding: string | null = null;
  if (structuring) {
    finding =
      progress.total > 0 ? `Part ${nth(progress.done, progress.total)} of ${progress.total}` : "Taken from the file";
  }
  const ocrPages = progress?.ocrPages ?? 0;
  return {
    steps: [
      { label: "Reading", mark: structuring ? "done" : "now", detail: reading },
      { label: "Finding headings, lists and tables", mark: structuring ? "now" : "next", detail: finding },
    ],
    bar: progress && progress.total > 0 ? Math.round((progress.done / progress.total) * 100) : null,
    ocrNote:
      ocrPages > 0
        ? `${ocrPages} ${ocrPages === 1 ? "page is an image" : "pages are images"}, read with text recognition.`
        : null,
  };
}

/** The line under a read document's name: "PDF · 12 pages · 3 recognised from images · 2,000 words". */
export function documentLine(capture: Capture): string {
  const source = capture.parts[0]?.meta.source;
  const pieces: string[] = [];
  if (source) {
    pieces.push(kindLabel(source.format));
    if (source.format === "pdf") pieces.push(counted(source.pages, "page", "pages"));
    if (source.format === "pptx") pieces.push(counted(source.pages, "slide", "slides"));
    if (source.ocrPages > 0) pieces.push(`${source.ocrPages} recognised from images`);
  }
  pieces.push(wordsText(capture.wordCount));
  return pieces.join(" · ");
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export interface KeyContext {
  working: boolean;
  /** A document is shown and no cleaning runs: copying and the format keys apply. */
  canUseResult: boolean;
  /** Text is selected on the page: Control+C is then the ordinary copy of that selection. */
  hasTextSelection: boolean;
}

export type DocumentsKeyAction =
  | { kind: "stop" }
  | { kind: "close" }
  | { kind: "choose-file" }
  | { kind: "copy" }
  | { kind: "format"; format: Format };

export function documentsKeyAction(press: KeyPress, context: KeyContext): DocumentsKeyAction | null {
  const command = press.ctrlKey || press.metaKey;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (key === "Escape") return context.working ? { kind: "stop" } : { kind: "close" };
  // A file picked while one is being read would be ignored: the chooser waits until the reading ends.
  if (command && key === "o") return context.working ? null : { kind: "choose-file" };
  if (!context.canUseResult) return null;
  if (command && key === "c") return context.hasTextSelection ? null : { kind: "copy" };
  if (command) return null;
  const format = formatForDigit(key);
  return format ? { kind: "format", format } : null;
}
