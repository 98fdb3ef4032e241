import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "../../native/ipc";
import { insertCapture, setPinned } from "../../store/captures";
import { forgetDatabase } from "../../native/database";
import { saveSetting } from "../../store/settings";
import { paragraph, part } from "../../test-support/parts";
import { createFakeNative, type FakeNative } from "../../test-support/fake-native";
import { conflictMessage, MAINTENANCE_INTERVAL_MS, startEngine, type EngineClock } from "./engine";

const NOW = new Date("2025-06-01T12:00:00.000Z");
const DAY = 86_400_000;

let native: FakeNative;

beforeEach(async () => {
  native = await createFakeNative();
  setTransport(native);
  forgetDatabase();
});

afterEach(() => {
  setTransport(null);
  forgetDatabase();
});

/** A clock whose interval runs only when the test says so. */
function manualClock(now = NOW) {
  const intervals: { callback: () => void; ms: number; cleared: boolean }[] = [];
  const clock: EngineClock = {
    now: () => now,
    setInterval: (callback, ms) => {
      intervals.push({ callback, ms, cleared: false });
      return intervals.length - 1;
    },
    clearInterval: (handle) => {
      intervals[handle as number].cleared = true;
    },
  };
  return { clock, intervals };
}

async function addCapture(ageDays: number, pinned = false): Promise<number> {
  const capturedAt = new Date(NOW.getTime() - ageDays * DAY).toISOString();
  const id = await insertCapture(native.db, {
    parts: [part([paragraph(`${ageDays} days old`)], { capturedAt })],
    format: "plain",
  });
  if (pinned) await setPinned(native.db, id, true);
  return id;
}

const conflict = (action: "capture" | "collect", accelerator: string) => ({ action, accelerator, reason: "BadAccess" });

describe("start sequence", () => {
  it("registers the stored shortcuts", async () => {
    await saveSetting(native.db, "captureShortcut", "Control+Alt+T");
    await saveSetting(native.db, "onboarded", "true");
    await startEngine(manualClock().clock).started;
    expect(native.argsOf("set_shortcuts")).toEqual([{ capture: "Control+Alt+T", collect: "Control+Shift+Alt+G" }]);
    expect(native.commands()).not.toContain("open_main");
  });

  it("opens the welcome flow on a first run without a model, and keeps quiet about conflicts", async () => {
    native.handle("model_status", () => ({ state: "missing", id: "m", version: "v", size: 0, error: null }));
    native.handle("set_shortcuts", () => [conflict("capture", "Control+Shift+G")]);
    await startEngine(manualClock().clock).started;
    expect(native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
  });

  it("opens the welcome flow when the model is ready but nothing was captured yet", async () => {
    await startEngine(manualClock().clock).started;
    expect(native.argsOf("open_main")).toEqual([{ route: "welcome" }]);
    expect(await native.setting("onboarded")).toBeNull();
  });

  it("marks a user with a ready model and captures as onboarded instead of welcoming them", async () => {
    await addCapture(1);
    await startEngine(manualClock().clock).started;
    expect(await native.setting("onboarded")).toBe("true");
    expect(native.commands()).not.toContain("open_main");
  });

  it.each([
    [
      [conflict("capture", "Control+Shift+G")],
      "Ctrl+Shift+G couldn't be registered, probably because another app uses it. Choose a different shortcut below.",
    ],
    [
      [conflict("capture", "Control+Shift+G"), conflict("collect", "Control+Shift+Alt+G")],
      "Ctrl+Shift+G and Ctrl+Shift+Alt+G couldn't be registered, probably because another app uses them. " +
        "Choose a different shortcut below.",
    ],
  ])("sends an onboarded user with conflicts to the settings banner (%#)", async (conflicts, message) => {
    await saveSetting(native.db, "onboarded", "true");
    native.handle("set_shortcuts", () => conflicts);
    await startEngine(manualClock().clock).started;
    expect(native.argsOf("open_main")).toEqual([{ route: "settings?error=" + encodeURIComponent(message) }]);
  });

  it("ends at a failed start: no maintenance pass and no timer", async () => {
    native.handle("app_info", () => {
      throw "no app info";
    });
    await addCapture(400);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { clock, intervals } = manualClock();
    await startEngine(clock).started;
    expect(intervals).toEqual([]);
    expect(native.commands()).not.toContain("set_shortcuts");
    expect(await native.captureCount()).toBe(1);
    // Handed over for crash reporting.
    expect(warn).toHaveBeenCalledWith("[lumiscribe]", "engine start", "no app info");
    warn.mockRestore();
  });
});

describe("maintenance", () => {
  beforeEach(async () => {
    await saveSetting(native.db, "onboarded", "true");
  });

  it("purges unpinned captures past the retention at once and announces it", async () => {
    await addCapture(31);
    const pinned = await addCapture(31, true);
    const recent = await addCapture(29);
    await startEngine(manualClock().clock).started;
    const left = await native.db.select<{ id: number }>("SELECT id FROM captures ORDER BY id");
    expect(left.map((row) => row.id)).toEqual([pinned, recent]);
    expect(native.events).toEqual([{ event: "captures-changed", payload: null }]);
  });

  it("emits nothing when nothing expired, and keeps everything with retention Forever", async () => {
    await saveSetting(native.db, "retentionDays", "0");
    await addCapture(4000);
    await startEngine(manualClock().clock).started;
    expect(await native.captureCount()).toBe(1);
    expect(native.events).toEqual([]);
  });

  it("runs again every six hours, survives a failing pass, and stops with the page", async () => {
    const { clock, intervals } = manualClock();
    const engine = startEngine(clock);
    await engine.started;
    expect(intervals).toHaveLength(1);
    expect(intervals[0].ms).toBe(MAINTENANCE_INTERVAL_MS);

    native.handle("app_info", () => {
      throw "busy";
    });
    intervals[0].callback();
    await new Promise((resolve) => setTimeout(resolve, 20));
    native.handle("app_info", () => ({ version: "0.3.1", os: "linux" }));
    await addCapture(45);
    intervals[0].callback();
    await expect.poll(() => native.captureCount()).toBe(0);
    expect(native.events).toEqual([{ event: "captures-changed", payload: null }]);

    engine.stop();
    expect(intervals[0].cleared).toBe(true);
  });
});

describe("conflictMessage", () => {
  it("shows accelerators in the OS's own form", () => {
    expect(conflictMessage([conflict("collect", "Command+Shift+Alt+G")], "macos")).toBe(
      "⌥⇧⌘G couldn't be registered, probably because another app uses it. Choose a different shortcut below.",
    );
  });
});
