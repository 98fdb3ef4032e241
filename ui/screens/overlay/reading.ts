// Reading one selection, from the crop to the result panel. Loaded only once the overlay is up, so the frozen screen
// never waits for the structuring, storage and rendering code.
//
// lastRegion -> model status and settings -> capture_selection -> the part, by the plan (below)
//   -> (collect: hand the part over, with the lines when the collect window is to refine it; close)
//   -> insertCapture -> copy unless cleaners will run first -> lastAutoCopy
//   -> (refined: hand the job to the engine window) -> captures-changed -> show_panel
//
// The plan (structurePlan) decides whether the model structures the lines first; with "refined" the engine window
// refines the stored capture afterwards (a collect area is refined by the collect window, which holds it), and with
// "no-model" the panel offers the download.
//
// Escape closes the overlay window while this runs; the native close is asynchronous, so each step first checks that
// the user has not cancelled, and a cancelled reading goes no further: nothing more is stored, copied or shown.

import { nativeBridge, type CaptureMode, type Rect } from "../../native/bridge";
import { copyCaptures } from "../../actions/copy";
import { clipboardSerial, REFINE_EVENT, structurePlan, type RefineJob } from "../../actions/refine";
import { emitEvent, emitTo } from "../../native/events";
import { getCapture, insertCapture } from "../../store/captures";
import { openDatabase } from "../../native/database";
import type { DatabaseHandle } from "../../store/database";
import { autoCopyText, loadSettings, saveSetting, type LastAutoCopy, type LastRegion } from "../../store/settings";
import { instantCapture, structureCapture } from "../../structure/structure";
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
    const [model, settings] = await step(() => Promise.all([nativeBridge.modelStatus(), loadSettings(db, info.os)]));
    const recognised = await step(() => nativeBridge.captureSelection({ ...selection, viewWidth: view.width }));
    const plan = structurePlan(settings.structure, model.state === "ready");
    const capturedAt = new Date();
    const part =
      plan === "model"
        ? await step(() =>
            structureCapture(recognised, info.os, { id: model.id, version: model.version }, nativeBridge.runLlama),
          )
        : instantCapture(recognised, recognised, info.os, capturedAt);

    if (mode === "collect") {
      const area = plan === "refined" ? { part, lines: recognised.lines } : part;
      await step(() => emitTo("collect", "collect-region", area));
      await nativeBridge.closeOverlay();
      return "collected";
    }

    const id = await step(async () => {
      const saved = await insertCapture(db, { parts: [part], format: settings.defaultFormat, kind: "capture" });
      stored = true;
      return saved;
    });
    const outcome: LastAutoCopy =
      settings.cleaners.length > 0
        ? { id, auto: "cleaning", message: null }
        : await step(() => copyOutcome(db, id, settings.defaultFormat));
    if (plan === "refined") outcome.refine = "refining";
    if (plan === "no-model") outcome.refine = "no-model";
    // Taken right after the copy: the refined text replaces this copy only while the clipboard still holds it.
    const serial = plan === "refined" && outcome.auto === "copied" ? await clipboardSerial() : null;
    await step(() => saveSetting(db, "lastAutoCopy", autoCopyText(outcome)));
    if (plan === "refined") {
      const job: RefineJob = {
        id,
        lines: recognised.lines,
        os: info.os,
        capturedAt: capturedAt.toISOString(),
        format: settings.defaultFormat,
        clipboard: serial,
      };
      // Sent before the panel opens: opening it closes this window.
      await emitTo("engine", REFINE_EVENT, job);
    }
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
