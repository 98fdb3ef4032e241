// The user's choices and a little remembered state, one row per key in the settings table. Defaults are never
// written: a missing row, or a stored value that fails its check, reads as the default.

import { isFormat, type Format } from "../render/render";
import type { DatabaseHandle } from "./database";

export const CLEANER_IDS = ["secrets", "personal", "company", "tone", "reword"] as const;
export type CleanerId = (typeof CLEANER_IDS)[number];

export type RetentionDays = 7 | 30 | 90 | 0;

/**
 * How a capture gets its structure: laid out at once and refined by the model when it has answered ("refined"),
 * by the model alone before anything is copied ("model"), or laid out at once with no model run ("instant").
 */
export const STRUCTURE_MODES = ["refined", "model", "instant"] as const;
export type StructureMode = (typeof STRUCTURE_MODES)[number];

export interface Settings {
  captureShortcut: string;
  collectShortcut: string;
  defaultFormat: Format;
  retentionDays: RetentionDays;
  launchAtLogin: boolean;
  cleaners: CleanerId[];
  structure: StructureMode;
}

export type SettingKey = keyof Settings | "lastRegion" | "lastAutoCopy" | "onboarded";

export const retentionOptions: readonly { days: RetentionDays; label: string }[] = [
  { days: 7, label: "7 days" },
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 0, label: "Forever" },
];

/** The selected rectangle and the overlay view it was drawn in, all in view pixels. */
export interface LastRegion {
  x: number;
  y: number;
  w: number;
  h: number;
  viewW: number;
  viewH: number;
}

export const structureOptions: readonly { mode: StructureMode; label: string }[] = [
  { mode: "refined", label: "Instant, then refined" },
  { mode: "model", label: "Model only" },
  { mode: "instant", label: "Instant only" },
];

/**
 * Where the model's refinement of an instant capture stands:
 * - "refining": the model is at it (or waiting for its turn);
 * - "copied": refined, and the refined text replaced our instant copy on the clipboard;
 * - "kept": refined, but the clipboard held something else by then and was left alone;
 * - "refined": refined, with nothing of ours on the clipboard to replace (cleaners will copy, or the copy failed);
 * - "failed": the model gave no usable answer; the instant structure stays;
 * - "no-model": laid out at once because the model is not ready.
 */
export const REFINEMENTS = ["refining", "copied", "kept", "refined", "failed", "no-model"] as const;
export type Refinement = (typeof REFINEMENTS)[number];

export const AUTO_COPY_OUTCOMES = ["cleaning", "copied", "clipboard", "error"] as const;

/** What happened to the automatic copy after a capture was saved, and to the model's refinement of it. */
export interface LastAutoCopy {
  id: number;
  auto: (typeof AUTO_COPY_OUTCOMES)[number];
  message: string | null;
  /** Absent when the capture was structured by the model before it was saved, or laid out by choice. */
  refine?: Refinement;
}

export function defaultSettings(os: string): Settings {
  const mac = os === "macos";
  return {
    captureShortcut: mac ? "Command+Shift+G" : "Control+Shift+G",
    collectShortcut: mac ? "Command+Shift+Alt+G" : "Control+Shift+Alt+G",
    defaultFormat: "plain",
    retentionDays: 30,
    launchAtLogin: false,
    cleaners: [],
    structure: "refined",
  };
}

/** The catalogue's cleaner ids named in a comma-separated list, in catalogue order; unknown ids and repeats vanish. */
export function parseCleanerList(text: string): CleanerId[] {
  const named = new Set(text.split(",").map((piece) => piece.trim()));
  return CLEANER_IDS.filter((id) => named.has(id));
}

function parseRetention(text: string): RetentionDays | null {
  const days = Number(text.trim());
  return days === 7 || days === 30 || days === 90 || days === 0 ? days : null;
}

export async function loadSettings(db: DatabaseHandle, os: string): Promise<Settings> {
  const rows = await db.select<{ key: string; value: string }>("SELECT key, value FROM settings");
  const stored = new Map(rows.map((row) => [row.key, String(row.value)]));
  const settings = defaultSettings(os);
  const captureShortcut = stored.get("captureShortcut");
  if (captureShortcut !== undefined) settings.captureShortcut = captureShortcut;
  const collectShortcut = stored.get("collectShortcut");
  if (collectShortcut !== undefined) settings.collectShortcut = collectShortcut;
  const format = stored.get("defaultFormat");
  if (isFormat(format)) settings.defaultFormat = format;
  const retention = stored.get("retentionDays");
  if (retention !== undefined) settings.retentionDays = parseRetention(retention) ?? 30;
  settings.launchAtLogin = stored.get("launchAtLogin") === "true";
  settings.cleaners = parseCleanerList(stored.get("cleaners") ?? "");
  const structure = stored.get("structure");
  if (STRUCTURE_MODES.some((mode) => mode === structure)) settings.structure = structure as StructureMode;
  return settings;
}

export type SettingValue = string | number | boolean | readonly string[];

function encodeSetting(value: SettingValue): string {
  return Array.isArray(value) ? value.join(",") : String(value);
}

export async function saveSetting(db: DatabaseHandle, key: SettingKey, value: SettingValue): Promise<void> {
  await db.execute(
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, encodeSetting(value)],
  );
}

export async function readSetting(db: DatabaseHandle, key: SettingKey): Promise<string | null> {
  const rows = await db.select<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
  return rows.length > 0 ? String(rows[0].value) : null;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export async function readLastRegion(db: DatabaseHandle): Promise<LastRegion | null> {
  const text = await readSetting(db, "lastRegion");
  let value: unknown;
  try {
    value = JSON.parse(text ?? "null");
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const { x, y, w, h, viewW, viewH } = value as Record<string, unknown>;
  if (![x, y, w, h, viewW, viewH].every(isFiniteNumber)) return null;
  return { x, y, w, h, viewW, viewH } as LastRegion;
}

/** Whether a remembered region still belongs to a view of this size: same view (within a pixel), rectangle inside. */
export function regionFitsView(region: LastRegion, width: number, height: number): boolean {
  return (
    Math.abs(region.viewW - width) < 2 &&
    Math.abs(region.viewH - height) < 2 &&
    region.x + region.w <= width &&
    region.y + region.h <= height
  );
}

/** The stored outcome of the automatic copy when it belongs to capture `id`, else null. */
export function parseAutoCopy(text: string | null, id: number): LastAutoCopy | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const { id: owner, auto, message, refine } = value as Record<string, unknown>;
  if (owner !== id) return null;
  const known = AUTO_COPY_OUTCOMES.find((outcome) => outcome === auto);
  if (known === undefined) return null;
  const outcome: LastAutoCopy = {
    id,
    auto: known,
    message: typeof message === "string" ? message : null,
  };
  if (REFINEMENTS.some((known) => known === refine)) outcome.refine = refine as Refinement;
  return outcome;
}

/** The stored form: `id`, `auto`, `message`, then `refine` when there is one (JSON leaves an absent one out). */
export function autoCopyText(outcome: LastAutoCopy): string {
  const { id, auto, message, refine } = outcome;
  return JSON.stringify({ id, auto, message, refine });
}

/**
 * Records how the refinement of capture `id` stands, while the stored outcome is still that capture's. A newer
 * capture's outcome is never overwritten: the write only lands on the very text it read. Answers whether it landed.
 */
export async function reviseRefinement(db: DatabaseHandle, id: number, refine: Refinement): Promise<boolean> {
  const text = await readSetting(db, "lastAutoCopy");
  const outcome = parseAutoCopy(text, id);
  if (text === null || outcome === null) return false;
  const result = await db.execute("UPDATE settings SET value = ? WHERE key = ? AND value = ?", [
    autoCopyText({ ...outcome, refine }),
    "lastAutoCopy",
    text,
  ]);
  return result.rowsAffected > 0;
}
