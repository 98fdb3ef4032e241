// The settings screen's wording and the small decisions behind it, apart from the components.

import type { ModelStatus, ShortcutConflict } from "../../native/bridge";
import type { RetentionDays, StructureMode } from "../../store/settings";
import { retentionOptions } from "../../store/settings";
import { counted } from "../shared/counts";
import { gigabytes } from "../shared/modelDownload";

export const PRIVACY_URL = "https://lumiscribe.app/privacy";

export const CLEANING_NOTE =
  "Applied to captures, Collect sessions and documents before anything is copied. " +
  "It all runs on this device, and the original is kept in Captures.";

export const DELETE_ALL_BODY =
  "Everything in Captures except pinned items will be deleted from this device. This can't be undone.";

/** What each structure choice means for a capture, under the row. */
export const STRUCTURE_HINTS: Record<StructureMode, string> = {
  refined: "Copied at once, then replaced by the model's layout when it's done.",
  model: "Waits for the model's layout before anything is copied.",
  instant: "Copied at once from the text's own layout. The model never runs.",
};

const OS_NAMES: Record<string, string> = { macos: "macOS", windows: "Windows", linux: "Linux" };

export function osName(os: string | undefined): string {
  return OS_NAMES[os ?? ""] ?? "Linux";
}

export function trayHint(os: string | undefined): string {
  return os === "macos" ? "Lumiscribe waits in the menu bar." : "Lumiscribe waits in the system tray.";
}

export function conflictText(conflict: ShortcutConflict): string {
  const name = conflict.action === "capture" ? "Capture" : "Collect";
  return `${name} shortcut ${conflict.accelerator} isn't available: ${conflict.reason}. Pick another.`;
}

export function retentionLabel(days: RetentionDays): string {
  return retentionOptions.find((option) => option.days === days)?.label ?? `${days} days`;
}

export function retentionQuestion(days: RetentionDays, expired: number) {
  return {
    title: `Keep captures for ${retentionLabel(days).toLowerCase()}?`,
    body: `${counted(expired, "capture is", "captures are")} older than that and will be deleted now. Pinned captures stay.`,
  };
}

export function purgedToast(deleted: number): string {
  return `Deleted ${deleted} older ${deleted === 1 ? "capture" : "captures"}`;
}

export function deletedAllToast(deleted: number): string {
  return deleted === 0 ? "Nothing to delete" : `Deleted ${counted(deleted, "capture", "captures")}`;
}

export function missingModelHint(status: ModelStatus | null): string {
  return `Capture needs this one-time download (${gigabytes(status?.size ?? 0)}). It's checked against a fingerprint before use. The file comes from Hugging Face (Qwen3-4B-Instruct-2507, Q4_K_M).`;
}

export function downloadLabel(status: ModelStatus | null, failed: boolean): string {
  if (status?.state === "partial") return "Resume download";
  return failed ? "Try again" : "Download";
}
