// One wrapper per native command. Each resolves with the command's result or rejects with the native error text
// unchanged, so screens can show it through `errorText` word for word.

import type { CaptureResult, OcrLine } from "../structure/input";
import type { OsName } from "../structure/tree";
import { invoke, invokeRaw, type RawBody } from "./ipc";

export interface AppInfo {
  version: string;
  os: OsName;
}

export type ScreenPermission = "granted" | "denied" | "not_required";

export type CaptureMode = "single" | "collect" | "repeat";

/** A rectangle in the overlay page's CSS pixels. */
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface SelectionResult extends CaptureResult {
  /** Size in screenshot pixels of the area that was recognised. */
  width: number;
  height: number;
}

export interface ModelStatus {
  state: "missing" | "partial" | "ready";
  id: string;
  version: string;
  size: number;
  error: string | null;
}

/** Payload of "model-progress". */
export interface DownloadProgress {
  received: number;
  total: number;
  phase: "downloading" | "verifying" | "ready";
}

export interface ShortcutConflict {
  action: "capture" | "collect";
  accelerator: string;
  reason: string;
}

export type WindowLabel = "panel" | "collect" | "documents";

/** The desktop's side of the global shortcuts, for desktops that give programs none of their own. */
export interface DesktopShortcuts {
  /** True when the program's own shortcuts work everywhere (X11, or the desktop's shortcut portal). */
  systemWide: boolean;
  /** "gnome": the program can add its shortcuts to GNOME's keyboard settings; "other": the user binds the commands. */
  desktop: "gnome" | "other";
  /** Whether the program's shortcuts are in the desktop's keyboard settings now. */
  installed: boolean;
  /** The command lines that start a capture and a collect session in the running program. */
  commands: { capture: string; collect: string };
}

/** Whether the clipboard still holds one of our copies, and the serial number of that copy. */
export interface ClipboardOwnership {
  owned: boolean;
  serial: number | null;
}

const nothing = (): undefined => undefined;

export const nativeBridge = {
  appInfo: () => invoke<AppInfo>("app_info"),
  screenPermission: () => invoke<ScreenPermission>("screen_permission"),
  openScreenSettings: () => invoke<null>("open_screen_settings").then(nothing),
  startCapture: (mode: CaptureMode) => invoke<null>("start_capture", { mode }).then(nothing),
  captureSelection: (selection: Rect & { viewWidth: number }) =>
    invoke<SelectionResult>("capture_selection", {
      x: selection.x,
      y: selection.y,
      w: selection.w,
      h: selection.h,
      viewWidth: selection.viewWidth,
    }),
  closeOverlay: () => invoke<null>("close_overlay").then(nothing),
  modelStatus: () => invoke<ModelStatus>("model_status"),
  downloadModel: () => invoke<ModelStatus>("download_model"),
  runLlama: (prompt: string, schema: string, args: string[]) => invoke<string>("run_llama", { prompt, schema, args }),
  openMain: (route: string) => invoke<null>("open_main", { route }).then(nothing),
  showPanel: (captureId: number, selection: Rect) =>
    invoke<null>("show_panel", {
      captureId,
      selection: { x: selection.x, y: selection.y, w: selection.w, h: selection.h },
    }).then(nothing),
  openCollect: () => invoke<null>("open_collect").then(nothing),
  openDocuments: () => invoke<null>("open_documents").then(nothing),
  /** Recognises the text of a PNG image given as its file bytes. */
  ocrImage: (png: RawBody) => invokeRaw<OcrLine[]>("ocr_image", png),
  closeWindow: (label: WindowLabel) => invoke<null>("close_window", { label }).then(nothing),
  setShortcuts: (capture: string, collect: string) => invoke<ShortcutConflict[]>("set_shortcuts", { capture, collect }),
  pauseShortcuts: () => invoke<null>("pause_shortcuts").then(nothing),
  desktopShortcuts: () => invoke<DesktopShortcuts>("desktop_shortcuts"),
  addDesktopShortcuts: (capture: string, collect: string) =>
    invoke<DesktopShortcuts>("add_desktop_shortcuts", { capture, collect }),
  removeDesktopShortcuts: () => invoke<DesktopShortcuts>("remove_desktop_shortcuts"),
  clipboardOwnership: () => invoke<ClipboardOwnership>("clipboard_ownership"),
};

export type NativeBridge = typeof nativeBridge;

const FALLBACK = "Something went wrong";

/**
 * The text a screen shows for any failure: a text as it is, an error's message, otherwise a generic sentence.
 * An empty text or message says nothing to the user, so it reads as the generic sentence too.
 */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error || FALLBACK;
  if (error instanceof Error) return error.message || FALLBACK;
  return FALLBACK;
}
