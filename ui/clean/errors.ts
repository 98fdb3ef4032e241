// How a cleaning ends when it does not succeed. Every message ends with "Nothing was copied." so the screens can show
// it unchanged in place of a copy.

import type { CleanerId } from "../store/settings";

export const NOTHING_COPIED = "Nothing was copied.";

/** A cleaner gave up: a model answer stayed unusable, or the model run itself failed. */
export class CleanerError extends Error {
  override readonly name = "CleanerError";
  readonly cleaner: CleanerId;

  constructor(cleaner: CleanerId, message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.cleaner = cleaner;
  }
}

/** The user stopped the cleaning; nothing was stored. */
export class CleanAbortedError extends Error {
  override readonly name = "CleanAbortedError";

  constructor() {
    super("Stopped. " + NOTHING_COPIED);
  }
}

/** A failure's own words: the native runner rejects with plain texts, everything else with errors. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * A runner failure in its own words followed by the closing sentence ("The model runtime stopped: out of memory."
 * then "Nothing was copied."), unless it already ends with it.
 */
export function withNothingCopied(text: string): string {
  const trimmed = text.trim();
  if (trimmed.endsWith(NOTHING_COPIED)) return trimmed;
  if (trimmed === "") return NOTHING_COPIED;
  return /[.!?]$/.test(trimmed) ? `${trimmed} ${NOTHING_COPIED}` : `${trimmed}. ${NOTHING_COPIED}`;
}
