// The short texts the screens show about a cleaning: while it runs, and what it changed.

import type { CleanedVersion, CleaningReport } from "../store/captures";
import type { CleanerId } from "../store/settings";
import { cleanerCatalogue } from "./catalogue";
import type { CleanerProgress } from "./session";

function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** One line about what a cleaning changed; empty for a capture without a cleaned version. */
export function cleaningSummary(report: CleaningReport | null | undefined): string {
  if (!report) return "";
  const pieces: string[] = [];
  const hidden = Object.values(report.replaced ?? {}).reduce((sum, n) => sum + (Number(n) || 0), 0);
  if (hidden !== 0) pieces.push(`${counted(hidden, "detail", "details")} hidden`);
  if (report.terms)
    pieces.push(`${report.terms} company ${report.terms === 1 ? "specific" : "specifics"} made generic`);
  if (report.rewritten) pieces.push(`${counted(report.rewritten, "passage", "passages")} rewritten`);
  if (report.changed !== null && report.changed !== undefined) {
    pieces.push(`${Math.round(report.changed * 100)}% of words changed`);
  }
  return pieces.length > 0 ? pieces.join(" · ") : "Nothing needed changing";
}

/** The status line while cleaning: the cleaner's working text and, with more than one step, which step runs. */
export function progressLine(progress: CleanerProgress): string {
  const working = cleanerCatalogue.find((cleaner) => cleaner.id === progress.cleaner)?.working ?? "Cleaning";
  if (progress.total <= 1) return working;
  return `${working} · ${Math.min(progress.done + 1, progress.total)} of ${progress.total}`;
}

/**
 * Whether a capture's cleaned version no longer matches the active cleaners (compared as sets), so the screens offer
 * to clean again. A capture without a cleaned version is stale only when some cleaner is active.
 */
export function isStale(cleaned: CleanedVersion | null, active: readonly CleanerId[]): boolean {
  const made = new Set(cleaned?.cleaners ?? []);
  const wanted = new Set(active);
  return made.size !== wanted.size || [...wanted].some((id) => !made.has(id));
}
