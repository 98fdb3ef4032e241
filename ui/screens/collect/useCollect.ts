// The collect window's state and steps, apart from its drawing.
//
// mount -> start the first area's capture (once per window) -> database, app_info, settings -> listen for areas
// every change of the areas or the format -> shown at once -> a save of that list queued (saveSession)
// an area laid out at once -> shown and saved -> the model structures its lines, one area at a time -> the refined
//   part takes the area's place wherever it now is (saved again); removed meanwhile or a model failure: nothing changes
// copy all -> wait for the saves -> with cleaners: clean the areas, store the cleaned version -> copy the record
//   (what is shown is copied, refined or not; cleaning waits until no area is being refined, so that only final
//   areas are cleaned and a refinement never discards a cleaned version just made)
// close -> wait for the saves (the window's page ends with it) -> close_window

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { copyCaptures } from "../../actions/copy";
import { modelPart, ModelNotReadyError } from "../../actions/refine";
import { cleanParts } from "../../clean";
import { errorText, nativeBridge } from "../../native/bridge";
import { openDatabase } from "../../native/database";
import { emitEvent, onEvent } from "../../native/events";
import type { Format } from "../../render/render";
import { setCleaned, type CleanedVersion } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings, type CleanerId } from "../../store/settings";
import { StructureFailedError } from "../../structure/errors";
import type { OcrLine } from "../../structure/input";
import type { Part } from "../../structure/tree";
import { reportError } from "../shared/report";
import { useToast } from "../shared/ToastHost";
import { useCleaning, type Cleaning } from "../shared/useCleaning";
import { hasTextSelection, useWindowKeys } from "../shared/windowKeys";
import {
  collectKeyAction,
  copiedToast,
  moveItem,
  parseCollected,
  removeItem,
  saveFailedToast,
  sessionRecord,
  settleRefinement,
  type Area,
  type CollectedArea,
} from "./collect";
import { StepQueue, saveSession } from "./session";

// Closing waits for the queued saves, but an always-on-top window must not outlive a database that stopped answering.
const CLOSE_WAIT_MS = 5000;

// The first area's capture starts when the window opens, once however often the screen is drawn.
let firstCaptureAsked = false;

export interface CollectModel {
  areas: readonly Area[];
  format: Format;
  setFormat(format: Format): void;
  os: string | undefined;
  /** The collect shortcut, once the settings are read. */
  shortcut: string | null;
  /** The last save failed: what is on screen is not what is stored. */
  saveFailed: boolean;
  cleaning: Cleaning;
  move(from: number, to: number): void;
  remove(index: number): void;
  addArea(): void;
  copyAll(): Promise<void>;
  confirming: boolean;
  askDiscard(): void;
  cancelDiscard(): void;
  discard(): Promise<void>;
  close(): Promise<void>;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  // Each save reports its own failure; the promise itself must not count as unhandled.
  promise.catch(() => {});
  return { promise, resolve, reject };
}

export function useCollect(): CollectModel {
  const showToast = useToast();
  const [areas, setAreas] = useState<readonly Area[]>([]);
  const [format, setFormatState] = useState<Format>("plain");
  const [os, setOs] = useState<string | undefined>(undefined);
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [startChosen, setStartChosen] = useState<CleanerId[]>([]);
  const [saveFailed, setSaveFailed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const cleaning = useCleaning(db, startChosen);

  const [queue] = useState(() => new StepQueue());
  // One model run at a time: areas are refined in the order they came.
  const [refinements] = useState(() => new StepQueue());
  const [database] = useState(() => deferred<DatabaseHandle>());
  const sessionId = useRef<number | null>(null);
  const nextKey = useRef(1);
  const copying = useRef(false);
  const failed = useRef(false);
  // Events and async steps read the latest values through this, not through the render they started in.
  const latest = useRef({ areas, format, cleaning, showToast });
  latest.current.cleaning = cleaning;
  latest.current.showToast = showToast;

  const actions = useMemo(() => {
    const toastError = (text: string) => latest.current.showToast({ text, tone: "err" });

    const noteSave = (ok: boolean) => {
      failed.current = !ok;
      setSaveFailed(!ok);
    };

    const queueSave = (parts: readonly Part[], inFormat: Format) =>
      queue.push(async () => {
        try {
          const handle = await database.promise;
          sessionId.current = await saveSession(handle, sessionId.current, parts, inFormat);
          noteSave(true);
          void emitEvent("captures-changed");
        } catch (error) {
          noteSave(false);
          toastError(saveFailedToast(errorText(error)));
        }
      });

    const show = (next: readonly Area[]) => {
      latest.current.areas = next;
      setAreas(next);
    };

    const change = (next: readonly Area[]) => {
      if (next === latest.current.areas) return;
      show(next);
      void queueSave(
        next.map((area) => area.part),
        latest.current.format,
      );
    };

    const refine = (key: number, instant: Part, lines: OcrLine[]) =>
      refinements.push(async () => {
        let refined: Part | null = null;
        // An area removed before its turn costs no model run.
        if (latest.current.areas.some((area) => area.key === key)) {
          try {
            refined = await modelPart(lines, instant.meta.os, instant.meta.capturedAt);
          } catch (error) {
            // The area keeps its quick layout; only an unexpected failure is worth a report.
            const expected = error instanceof StructureFailedError || error instanceof ModelNotReadyError;
            if (!expected) reportError(error, "refining a collected area");
          }
        }
        const next = settleRefinement(latest.current.areas, key, refined);
        if (next === latest.current.areas) return;
        // A failed refinement changes nothing stored: only the row stops waiting.
        if (refined) change(next);
        else show(next);
      });

    const append = ({ part, lines }: CollectedArea) => {
      const key = nextKey.current++;
      change([...latest.current.areas, { key, part, refining: lines !== null }]);
      if (lines !== null) void refine(key, part, lines);
    };

    const setFormat = (chosen: Format) => {
      if (chosen === latest.current.format) return;
      latest.current.format = chosen;
      setFormatState(chosen);
      const { areas: shown } = latest.current;
      if (shown.length > 0) {
        void queueSave(
          shown.map((area) => area.part),
          chosen,
        );
      }
    };

    const addArea = () => {
      nativeBridge.startCapture("collect").catch((error: unknown) => toastError(errorText(error)));
    };

    /** Stores a cleaned version made from `from`, unless the areas have changed since. */
    const storeCleaned = (from: readonly Area[], cleaned: CleanedVersion) =>
      queue.push(async () => {
        const id = sessionId.current;
        if (id === null || latest.current.areas !== from) return;
        try {
          await setCleaned(await database.promise, id, cleaned);
          void emitEvent("captures-changed");
        } catch (error) {
          reportError(error, "storing a collect session's cleaned version");
          toastError(saveFailedToast(errorText(error)));
        }
      });

    const copyAll = async () => {
      const { cleaning: cleaner } = latest.current;
      if (latest.current.areas.length === 0 || cleaner.cleaning !== null || copying.current) return;
      // Cleaning waits for the final areas (the button says so by being off).
      if (cleaner.active.length > 0 && latest.current.areas.some((area) => area.refining)) return;
      copying.current = true;
      try {
        await queue.drained();
        const shown = latest.current.areas;
        if (shown.length === 0) return;
        const parts = shown.map((area) => area.part);
        let record = sessionRecord(sessionId.current ?? 0, parts, latest.current.format, new Date());
        const cleaners = [...cleaner.active];
        if (cleaners.length > 0) {
          const result = await cleaner.track((options) => cleanParts(parts, cleaners, options));
          if (!result) return;
          const cleaned: CleanedVersion = {
            cleaners,
            parts: result.parts,
            report: result.report,
            at: new Date().toISOString(),
          };
          record = { ...record, cleaned };
          await storeCleaned(shown, cleaned);
        }
        const inFormat = latest.current.format;
        const outcome = await copyCaptures([record], inFormat);
        if (outcome.copied) {
          latest.current.showToast({ text: copiedToast(parts.length, inFormat, record.cleaned !== null) });
        } else {
          toastError(outcome.message);
        }
      } catch (error) {
        reportError(error, "copying a collect session");
        toastError(errorText(error));
      } finally {
        copying.current = false;
      }
    };

    const closeWindow = () => {
      nativeBridge.closeWindow("collect").catch((error: unknown) => reportError(error, "close_window"));
    };

    /** Closes once the queued saves have ended; the stored session stays in the timeline. */
    const close = async () => {
      await Promise.race([queue.drained(), new Promise((done) => setTimeout(done, CLOSE_WAIT_MS))]);
      closeWindow();
    };

    const discard = async () => {
      setConfirming(false);
      latest.current.cleaning.stop();
      change([]);
      await queue.drained();
      // A delete that failed leaves the session stored: the window stays open with the failure on screen.
      if (!failed.current) closeWindow();
    };

    return { change, append, setFormat, addArea, copyAll, close, discard };
  }, []);

  // Mount: the first capture at once, then the database and the settings, then the areas the overlay sends.
  useEffect(() => {
    let live = true;
    const unsubscribe: (() => void)[] = [];
    if (!firstCaptureAsked) {
      firstCaptureAsked = true;
      actions.addArea();
    }
    (async () => {
      let opened: DatabaseHandle | null = null;
      let failure: unknown = null;
      try {
        const [handle, info] = await Promise.all([openDatabase(), nativeBridge.appInfo().catch(() => null)]);
        opened = handle;
        if (!live) return;
        setOs(info?.os);
        setDb(handle);
        const settings = await loadSettings(handle, info?.os ?? "linux");
        if (!live) return;
        latest.current.format = settings.defaultFormat;
        setFormatState(settings.defaultFormat);
        setShortcut(settings.collectShortcut);
        setStartChosen(settings.cleaners);
      } catch (error) {
        failure = error;
        reportError(error, "opening the collect window");
        if (live) latest.current.showToast({ text: errorText(error), tone: "err" });
      }
      // Saves wait for the database; without one each fails with the reason it did not open.
      if (opened) database.resolve(opened);
      else database.reject(failure);
      if (!live) return;
      // Subscribing only now keeps early areas (held by the event module) until the chosen format is known.
      unsubscribe.push(
        onEvent("collect-region", (payload) => {
          const area = parseCollected(payload);
          if (area) actions.append(area);
          else reportError(new Error("collect-region carried no area"), "collecting an area");
        }),
        onEvent("collect-shortcut", actions.addArea),
      );
    })();
    return () => {
      live = false;
      unsubscribe.forEach((stop) => stop());
    };
  }, []);

  // A cleaning failure is told in a toast; nothing was copied.
  useEffect(() => {
    if (cleaning.error === null) return;
    showToast({ text: cleaning.error, tone: "err" });
    cleaning.setError(null);
  }, [cleaning.error]);

  useWindowKeys((event) => {
    const action = collectKeyAction(event, hasTextSelection());
    if (!action) return;
    event.preventDefault();
    if (action === "close") void actions.close();
    else void actions.copyAll();
  });

  return {
    areas,
    format,
    setFormat: actions.setFormat,
    os,
    shortcut,
    saveFailed,
    cleaning,
    move: (from, to) => actions.change(moveItem(latest.current.areas, from, to)),
    remove: (index) => actions.change(removeItem(latest.current.areas, index)),
    addArea: actions.addArea,
    copyAll: actions.copyAll,
    confirming,
    askDiscard: () => {
      if (latest.current.areas.length > 0) setConfirming(true);
    },
    cancelDiscard: () => setConfirming(false),
    discard: actions.discard,
    close: actions.close,
  };
}
