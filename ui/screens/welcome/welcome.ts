// The welcome flow's decisions, apart from the DOM: which steps show, which one is active and done, what the footer
// offers, and how download progress reads.

import type { DownloadProgress, ModelStatus, ScreenPermission } from "../../native/bridge";

export type StepId = "download" | "permission" | "try";

export interface WelcomeState {
  model: ModelStatus | null;
  permission: ScreenPermission | null;
  os: string | undefined;
  hasCapture: boolean;
}

export interface StepView {
  id: StepId;
  number: number;
  done: boolean;
  active: boolean;
}

export interface WelcomeView {
  ready: boolean;
  steps: StepView[];
  /** The quiet footer button, or null when there is none. */
  quiet: "Skip" | "Set up later" | null;
  primary: "Done" | "Start using Lumiscribe";
  primaryEnabled: boolean;
}

export function welcomeView({ model, permission, os, hasCapture }: WelcomeState): WelcomeView {
  const ready = model?.state === "ready";
  const permissionStep = os === "macos";
  const permitted = permission !== "denied";
  const active: StepId = !ready ? "download" : permissionStep && !permitted ? "permission" : "try";
  const ids: StepId[] = permissionStep ? ["download", "permission", "try"] : ["download", "try"];
  const steps = ids.map((id, index) => {
    const isActive = id === active;
    const done = id === "download" ? ready : id === "permission" ? permitted : hasCapture && isActive;
    return { id, number: index + 1, done, active: id === "try" ? isActive && !hasCapture : isActive };
  });
  const finished = hasCapture && ready;
  return {
    ready,
    steps,
    quiet: finished ? null : ready ? "Skip" : "Set up later",
    primary: finished ? "Done" : "Start using Lumiscribe",
    primaryEnabled: ready,
  };
}

/** A byte count in gigabytes with one decimal. */
export function gigabytes(bytes: number): string {
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}

export function downloadPercent(progress: DownloadProgress): number {
  if (!(progress.total > 0)) return 0;
  return Math.min(100, Math.round((progress.received / progress.total) * 100));
}

/** The line beside the progress bar: nothing has arrived yet, the file is being checked, or how far it got. */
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
