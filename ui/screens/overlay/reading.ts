// Reading one selection, from the crop to the result panel. Loaded only once the overlay is up, so the frozen screen
// never waits for the structuring, storage and rendering code.
//
// lastRegion -> model identity -> capture_selection -> structureCapture -> (collect: hand the part over, close)
//   -> insertCapture -> lastAutoCopy (after copying, unless cleaners will run first) -> captures-changed -> show_panel
//
// Escape closes the overlay window while this runs; the native close is asynchronous, so each step first checks that
// the user has not cancelled, and a cancelled reading goes no further: nothing more is stored, copied or shown.

import { nativeBridge, type CaptureMode, type Rect } from "../../native/bridge";
import { copyCaptures } from "../../actions/copy";
import { emitEvent, emitTo } from "../../native/events";
import { getCapture, insertCapture } from "../../store/captures";
import { openDatabase } from "../../native/database";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings, saveSetting, type LastAutoCopy, type LastRegion } from "../../store/settings";
import { structureCapture } from "../../structure/structure";
import type { ViewSize } from "./geometry";

export interface ReadingRequest {
  selection: Rect;
  mode: CaptureMode;
  view: ViewSize;
  /** True once the user has closed the overlay. */
  cancelled: () => boolean;
}

export type ReadingOutcome = "collected" | "shown" | "cancelled";

class Cancelled extends Error {}

async function writeAutoCopy(db: DatabaseHandle, outcome: LastAutoCopy): Promise<void> {
  await saveSetting(
    db,
    "lastAutoCopy",
    JSON.stringify({ id: outcome.id, auto: outcome.auto, message: outcome.message }),
  );
}

async function copyOutcome(db: DatabaseHandle, id: number, format: Parameters<typeof copyCaptures>[1]) {
  let capture;
  try {
    capture = await getCapture(db, id);
  } catch {
    capture = null;
  }
  if (!capture) return { id, auto: "error", message: null } satisfies LastAutoCopy;
  const result = await copyCaptures([capture], format);
  return result.copied
    ? ({ id, auto: "copied", message: null } satisfies LastAutoCopy)
    : ({ id, auto: result.reason, message: result.message } satisfies LastAutoCopy);
}

export async function readSelection(request: ReadingRequest): Promise<ReadingOutcome> {
  const { selection, mode, view } = request;
  const step = async <T>(work: Promise<T> | (() => Promise<T>)): Promise<T> => {
    if (request.cancelled()) throw new Cancelled();
    const value = await (typeof work === "function" ? work() : work);
    if (request.cancelled()) throw new Cancelled();
    return value;
  };
  let stored = false;
  let announced = false;
  try {
    const [info, db] = await step(Promise.all([nativeBridge.appInfo(), openDatabase()]));
    const region: LastRegion = {
      x: selection.x,
      y: selection.y,
      w: selection.w,
      h: selection.h,
      viewW: view.width,
      viewH: view.height,
    };
    await step(() => saveSetting(db, "lastRegion", JSON.stringify(region)));
    const model = await step(() => nativeBridge.modelStatus());
    const recognised = await step(() => nativeBridge.captureSelection({ ...selection, viewWidth: view.width }));
    const part = await step(() =>
      structureCapture(recognised, info.os, { id: model.id, version: model.version }, nativeBridge.runLlama),
    );

    if (mode === "collect") {
      await step(() => emitTo("collect", "collect-region", part));
      await nativeBridge.closeOverlay();
      return "collected";
    }

    const settings = await step(() => loadSettings(db, info.os));
    const id = await step(async () => {
      const saved = await insertCapture(db, { parts: [part], format: settings.defaultFormat, kind: "capture" });
      stored = true;
      return saved;
    });
    const outcome: LastAutoCopy =
      settings.cleaners.length > 0
        ? { id, auto: "cleaning", message: null }
        : await step(() => copyOutcome(db, id, settings.defaultFormat));
    await step(() => writeAutoCopy(db, outcome));
    await emitEvent("captures-changed");
    announced = true;
    await step(() => nativeBridge.showPanel(id, selection));
    return "shown";
  } catch (error) {
    if (!(error instanceof Cancelled)) throw error;
    // A capture stored just before the user cancelled stays in the timeline, which must learn of it.
    if (stored && !announced) await emitEvent("captures-changed");
    return "cancelled";
  }
}
