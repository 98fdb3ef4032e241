// The cleaning a window runs: which cleaners the user chose, one cleaning at a time with its progress line and bar,
// Stop, and the failure text. Every screen that cleans (panel, collect, documents) goes through it.
//
// run/track -> stop the running cleaning -> "Getting ready to clean" -> wait until the stopped cleaning's last model
// request has come back (the model gets one request at a time) -> the work, with progress -> result, or null after a
// stop (shown as nothing) or a failure (kept as `error`).

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  CleanAbortedError,
  CleanerError,
  cleanCapture,
  isStale,
  progressLine,
  type CleanerProgress,
  type CleanOptions,
} from "../../clean";
import { errorText, nativeBridge } from "../../native/bridge";
import { emitEvent } from "../../native/events";
import type { Capture } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { CLEANER_IDS, saveSetting, type CleanerId } from "../../store/settings";
import type { ModelRunner } from "../../structure/model";
import { reportError } from "./report";

export const GETTING_READY = "Getting ready to clean";

/** What a running cleaning shows: its status line and a bar value from 0 to 100, or null for an indeterminate bar. */
export interface CleaningProgress {
  line: string;
  value: number | null;
}

export function cleaningProgress(progress: CleanerProgress): CleaningProgress {
  return {
    line: progressLine(progress),
    value: progress.total > 0 ? Math.round((progress.done / progress.total) * 100) : null,
  };
}

/** The given cleaners in catalogue order, each once. */
export function inCatalogueOrder(chosen: readonly CleanerId[]): CleanerId[] {
  return CLEANER_IDS.filter((id) => chosen.includes(id));
}

export interface Cleaning {
  /** The user's latest choice in this window, or the list the window started with. */
  chosen: readonly CleanerId[];
  /** The choice made in this window, which wins over the stored setting; null until the user picks. */
  picked: readonly CleanerId[] | null;
  /** Stores the choice as the "cleaners" setting and tells the other windows. */
  choose(list: CleanerId[]): void;
  /** The chosen cleaners in catalogue order. */
  active: readonly CleanerId[];
  /** The running cleaning's progress, or null when none runs. */
  cleaning: CleaningProgress | null;
  /** The last cleaning's failure text (it ends with "Nothing was copied."), or null. */
  error: string | null;
  setError(error: string | null): void;
  /**
   * Cleans a stored capture and stores the result (no cleaner removes its cleaned version). Answers the updated
   * capture, or null when the cleaning was stopped or failed.
   */
  run(capture: Capture, cleaners?: readonly CleanerId[]): Promise<Capture | null>;
  /**
   * Runs any cleaning work (for example `cleanParts` over a collect session) with this window's progress, stop and
   * error handling. Answers the work's result, or null when it was stopped or failed.
   */
  track<T>(work: (options: CleanOptions) => Promise<T>): Promise<T | null>;
  /** Stops the running cleaning; it answers null at once and shows nothing. */
  stop(): void;
  /** Whether the capture's cleaned version was made with other cleaners than the active ones. */
  stale(capture: Capture): boolean;
}

/** Settles with the work, or rejects with a stop as soon as the signal is set, without waiting for the model. */
function untilStopped<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new CleanAbortedError());
    if (signal.aborted) onAbort();
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

/**
 * `run` answers the cleaners' model requests; a window that runs other model work too (documents) hands in a runner
 * that keeps all of it to one request at a time.
 */
export function useCleaning(
  db: DatabaseHandle | null,
  initialChosen: readonly CleanerId[],
  run: ModelRunner = nativeBridge.runLlama,
): Cleaning {
  const [picked, setPicked] = useState<CleanerId[] | null>(null);
  const [progress, setProgress] = useState<CleaningProgress | null>(null);
  const [error, setError] = useState<string | null>(null);
  const chosen = picked ?? initialChosen;
  const active = useMemo(() => inCatalogueOrder(chosen), [chosen]);

  // Async work reads the latest values through this, not through the render it started in.
  const latest = useRef({ db, active, run });
  latest.current = { db, active, run };
  const running = useRef<AbortController | null>(null);
  // The last work handed to the model, settled either way; the next one starts after it.
  const settled = useRef<Promise<unknown>>(Promise.resolve());

  const api = useMemo(() => {
    const stop = () => {
      running.current?.abort();
      running.current = null;
      setProgress(null);
    };

    const track = async <T>(work: (options: CleanOptions) => Promise<T>): Promise<T | null> => {
      running.current?.abort();
      const controller = new AbortController();
      running.current = controller;
      const current = () => running.current === controller && !controller.signal.aborted;
      setError(null);
      setProgress({ line: GETTING_READY, value: null });
      try {
        await untilStopped(settled.current, controller.signal);
        const job = work({
          run: latest.current.run,
          signal: controller.signal,
          onProgress: (report) => {
            if (current()) setProgress(cleaningProgress(report));
          },
        });
        settled.current = job.catch(() => undefined);
        return await untilStopped(job, controller.signal);
      } catch (failure) {
        if (failure instanceof CleanAbortedError || !current()) return null;
        if (!(failure instanceof CleanerError)) reportError(failure, "cleaning");
        setError(errorText(failure));
        return null;
      } finally {
        if (running.current === controller) {
          running.current = null;
          setProgress(null);
        }
      }
    };

    const run = async (capture: Capture, cleaners?: readonly CleanerId[]): Promise<Capture | null> => {
      const handle = latest.current.db;
      if (!handle) return null;
      const list = cleaners ?? latest.current.active;
      const cleaned = await track((options) => cleanCapture(handle, capture, list, options));
      if (cleaned) void emitEvent("captures-changed");
      return cleaned;
    };

    const choose = (list: CleanerId[]) => {
      setPicked(list);
      const handle = latest.current.db;
      if (!handle) return;
      saveSetting(handle, "cleaners", list)
        .then(() => emitEvent("settings-changed"))
        .catch((failure: unknown) => reportError(failure, "saving the cleaners"));
    };

    return { stop, track, run, choose };
  }, []);

  // Closing the window, or leaving the screen, stops the cleaning; nothing of it is stored.
  useEffect(() => {
    const onHide = () => running.current?.abort();
    window.addEventListener("pagehide", onHide);
    return () => {
      window.removeEventListener("pagehide", onHide);
      onHide();
    };
  }, []);

  return {
    chosen,
    picked,
    choose: api.choose,
    active,
    cleaning: progress,
    error,
    setError,
    run: api.run,
    track: api.track,
    stop: api.stop,
    stale: (capture) => isStale(capture.cleaned, active),
  };
}
