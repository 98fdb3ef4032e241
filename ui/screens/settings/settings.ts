// The settings screen's wording and the small decisions behind it, apart from the components.

import type { DesktopShortcuts, ModelStatus, ShortcutConflict } from "../../native/bridge";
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

/** What the settings screen says about the desktop's shortcuts; null where the program's own shortcuts work. */
export function desktopShortcutsRow(status: DesktopShortcuts | null): { hint: string; commands?: string[] } | null {
  if (!status || status.systemWide) return null;
  if (status.desktop === "other") {
    return {
      hint: "This desktop doesn't let apps set global shortcuts. Bind these commands to keys in its keyboard settings:",
      commands: [status.commands.capture, status.commands.collect],
    };
  }
  return status.installed
    ? { hint: "In GNOME's keyboard shortcuts, with the keys chosen above." }
    : {
        hint: "GNOME doesn't let apps set global shortcuts. Lumiscribe can add these two to GNOME's keyboard shortcuts.",
      };
}

export function addDesktopShortcutsQuestion(capture: string, collect: string) {
  return {
    title: "Add shortcuts to GNOME?",
    body:
      `Lumiscribe adds two custom shortcuts to GNOME's keyboard settings: ${capture} starts a capture and ` +
      `${collect} a collect session. Remove them here or in GNOME's Settings whenever you like.`,
  };
}
