// Unexpected failures are handed over here and never waited on. Each becomes a local report file written by the
// native side; the console keeps a copy for the web view's inspector.

import { writeReport } from "../../native/reports";

// The native side refuses texts above 64 KiB; these character counts stay below that even in four-byte UTF-8.
const MESSAGE_CHARS = 4_000;
const DETAILS_CHARS = 16_000;
// A failure that repeats in a loop must not fill the data folder with reports.
const REPORTS_PER_PAGE = 50;

let written = 0;

function describe(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message || error.name;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export function reportError(error: unknown, context?: string): void {
  console.warn("[lumiscribe]", context ?? "unexpected failure", error);
  if (written >= REPORTS_PER_PAGE) return;
  written++;
  const message = `${context ?? "unexpected failure"}: ${describe(error) || "no message"}`.slice(0, MESSAGE_CHARS);
  const details = error instanceof Error && error.stack ? error.stack.slice(0, DETAILS_CHARS) : undefined;
  writeReport("error", message, details).catch((failure: unknown) => {
    // Reporting the failure of a report would only loop.
    console.warn("[lumiscribe] the error report could not be written", failure);
  });
}
