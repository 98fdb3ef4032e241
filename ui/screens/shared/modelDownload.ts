// How the reading model's download reads on the screens that offer it (settings and welcome), apart from the DOM.

import type { DownloadProgress, ModelStatus } from "../../native/bridge";

/** A byte count in gigabytes with one decimal. */
export function gigabytes(bytes: number): string {
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}

/** Percent for the bar, or null while the file is being checked (an indeterminate bar). */
export function downloadPercent(progress: DownloadProgress): number | null {
  if (progress.phase === "verifying") return null;
  if (!(progress.total > 0)) return 0;
  return Math.min(100, Math.round((progress.received / progress.total) * 100));
}

/** The line beside the bar: nothing has arrived yet, the file is being checked, or how far it got. */
export function progressLine(progress: DownloadProgress | null): string {
  if (!progress) return "Starting…";
  if (progress.phase === "verifying") return "Checking the file…";
  return `${gigabytes(progress.received)} of ${gigabytes(progress.total)}`;
}

/** A "model-progress" payload, or null when it is not one. */
export function asProgress(payload: unknown): DownloadProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const { received, total, phase } = payload as Record<string, unknown>;
  if (typeof received !== "number" || typeof total !== "number") return null;
  if (phase !== "downloading" && phase !== "verifying" && phase !== "ready") return null;
  return { received, total, phase };
}

/** A download runs while this window waits for one, or while events arrive for a model that is not ready yet. */
export function downloadRunning(downloading: boolean, progress: DownloadProgress | null, status: ModelStatus | null) {
  return downloading || (progress !== null && status?.state !== "ready");
}
