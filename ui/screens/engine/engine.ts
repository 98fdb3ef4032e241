// The hidden engine window's work: once per application start it registers the stored shortcuts, decides whether the
// welcome flow opens, reports shortcut conflicts, and then purges expired captures now and every six hours. All the
// while it refines instant captures with the model (refiner.ts).

import { nativeBridge, type ShortcutConflict } from "../../native/bridge";
import { emitEvent } from "../../native/events";
import { listCaptures } from "../../store/captures";
import { openDatabase } from "../../native/database";
import { purgeExpired } from "../../store/retention";
import { loadSettings, readSetting, saveSetting } from "../../store/settings";
import { acceleratorText } from "../shared/accelerator";
import { reportError } from "../shared/report";
import { startRefiner } from "./refiner";

export const MAINTENANCE_INTERVAL_MS = 21_600_000;

export const NO_GLOBAL_SHORTCUTS =
  "This desktop doesn't let apps set global shortcuts. Add Lumiscribe's to the desktop below, or bind the commands shown there.";

export function conflictMessage(conflicts: readonly ShortcutConflict[], os: string): string {
  const names = conflicts.map((conflict) => acceleratorText(conflict.accelerator, os)).join(" and ");
  const pronoun = conflicts.length > 1 ? "them" : "it";
  return `${names} couldn't be registered, probably because another app uses ${pronoun}. Choose a different shortcut below.`;
}

async function openSettings() {
  const [db, info] = await Promise.all([openDatabase(), nativeBridge.appInfo()]);
  return { db, os: info.os, settings: await loadSettings(db, info.os) };
}

/** Registers the shortcuts and opens the welcome flow or the conflict banner when needed. */
export async function startSequence(): Promise<void> {
  const { db, os, settings } = await openSettings();
  const conflicts = (await nativeBridge.setShortcuts(settings.captureShortcut, settings.collectShortcut)) ?? [];
  if (conflicts.length > 0) reportError(conflicts, "shortcut conflicts");

  if ((await readSetting(db, "onboarded")) !== "true") {
    const model = await nativeBridge.modelStatus();
    // Someone with a model and captures already has been through the welcome flow in all but name.
    if (model?.state === "ready" && (await listCaptures(db, { limit: 1 })).length > 0) {
      await saveSetting(db, "onboarded", "true");
    } else {
      await nativeBridge.openMain("welcome");
    }
    return;
  }
  if (conflicts.length > 0) {
    // Where the desktop gives programs no shortcuts at all, no other key would do better: say so instead.
    const desktop = await nativeBridge.desktopShortcuts().catch(() => null);
    const message = desktop && !desktop.systemWide ? NO_GLOBAL_SHORTCUTS : conflictMessage(conflicts, os);
    await nativeBridge.openMain(`settings?error=${encodeURIComponent(message)}`);
  }
}

/** Deletes expired unpinned captures; yields how many went. */
export async function maintenancePass(now: Date = new Date()): Promise<number> {
  const { db, settings } = await openSettings();
  const deleted = await purgeExpired(db, settings.retentionDays, now);
  if (deleted > 0) await emitEvent("captures-changed");
  return deleted;
}

export interface EngineClock {
  now: () => Date;
  setInterval: (callback: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

const realClock: EngineClock = {
  now: () => new Date(),
  setInterval: (callback, ms) => setInterval(callback, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface Engine {
  /** Settles when the start sequence and the first maintenance pass have finished or failed. */
  started: Promise<void>;
  stop(): void;
}

export function startEngine(clock: EngineClock = realClock): Engine {
  // Listening first: a capture made while the start sequence runs is refined too.
  const refiner = startRefiner();
  let stopped = false;
  let timer: unknown = null;
  const pass = () =>
    maintenancePass(clock.now()).then(
      () => undefined,
      (error: unknown) => reportError(error, "maintenance pass"),
    );
  const started = startSequence().then(
    () => {
      if (stopped) return;
      timer = clock.setInterval(() => void pass(), MAINTENANCE_INTERVAL_MS);
      return pass();
    },
    // A failed start leaves no timer behind: the next load of the page starts over.
    (error: unknown) => reportError(error, "engine start"),
  );
  return {
    started,
    stop() {
      refiner.stop();
      stopped = true;
      if (timer !== null) clock.clearInterval(timer);
      timer = null;
    },
  };
}
