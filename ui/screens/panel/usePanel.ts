// The result panel's state and steps, apart from its drawing.
//
// mount -> database, capture and app_info -> settings (cleaners, the capture's format) -> the overlay's "lastAutoCopy"
//   "copied" or a failure: say so in the chip
//   "cleaning": the overlay left the copy to us -> clean with the cleaners chosen now -> copy the cleaned version
//               (a stop or failure copies nothing; the body shows the failure with "Try again" and "Copy the original")
//   refine "refining": the engine window is refining the capture with the model -> on "refine-changed" read the
//               outcome again: refined -> show the refined capture and say whether it replaced the clipboard; failed
//               -> keep the instant one and say so quietly. Cleaners (when the copy was left to us) wait for this end,
//               so only the final version is cleaned and copied. Closing the panel leaves the engine to finish.

import { useEffect, useState } from "preact/hooks";
import { REFINED_EVENT } from "../../actions/refine";
import { errorText, nativeBridge } from "../../native/bridge";
import { openDatabase } from "../../native/database";
import { onEvent } from "../../native/events";
import { getCapture } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings, parseAutoCopy, readSetting, type CleanerId, type Refinement } from "../../store/settings";
import { reportError } from "../shared/report";
import { refinedStatus } from "../shared/resultStatus";
import { useCaptureResult, type CaptureResult } from "../shared/useCaptureResult";
import { inCatalogueOrder, useCleaning, type Cleaning } from "../shared/useCleaning";
import { hasTextSelection, useWindowKeys } from "../shared/windowKeys";
import { autoCopyStatus, panelKeyAction, storedFormat, UNAVAILABLE_SENTENCE } from "./panel";

export type PanelState = "loading" | "unavailable" | "ready";

export interface PanelModel {
  state: PanelState;
  /** Why the capture cannot be shown. */
  unavailable: string;
  os: string | undefined;
  cleaning: Cleaning;
  result: CaptureResult;
  /** Where the model's refinement of this capture stands; null when it has none. */
  refinement: Refinement | null;
  /** The refined capture is shown but the clipboard still holds what the user copied since: copying offers it. */
  offerRefined: boolean;
  /** Whether cleaning can start: not while the model is still refining the capture. */
  canClean: boolean;
  showInCaptures(): Promise<void>;
  /** Opens the set-up of the reading model in the main window. */
  setUpModel(): Promise<void>;
}

export function closePanel(): void {
  nativeBridge.closeWindow("panel").catch((error: unknown) => reportError(error, "close_window"));
}

export function usePanel(captureId: number): PanelModel {
  const [state, setState] = useState<PanelState>("loading");
  const [unavailable, setUnavailable] = useState(UNAVAILABLE_SENTENCE);
  const [os, setOs] = useState<string | undefined>(undefined);
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [startChosen, setStartChosen] = useState<CleanerId[]>([]);
  // The cleaners of a copy the overlay left to the panel, until the cleaning starts.
  const [autoClean, setAutoClean] = useState<CleanerId[] | null>(null);
  const [refinement, setRefinement] = useState<Refinement | null>(null);
  const [offerRefined, setOfferRefined] = useState(false);
  const cleaning = useCleaning(db, startChosen);
  const result = useCaptureResult(cleaning);
  const refining = refinement === "refining";

  useEffect(() => {
    let mounted = true;
    (async () => {
      try {
        const [[handle, found], info] = await Promise.all([
          openDatabase().then(async (opened) => [opened, await getCapture(opened, captureId)] as const),
          nativeBridge.appInfo(),
        ]);
        if (!mounted) return;
        setOs(info?.os);
        if (!found) {
          setState("unavailable");
          return;
        }
        const settings = await loadSettings(handle, info?.os ?? "linux");
        const outcome = parseAutoCopy(await readSetting(handle, "lastAutoCopy"), found.id);
        if (!mounted) return;
        const format = storedFormat(found);
        setDb(handle);
        setStartChosen(settings.cleaners);
        result.setCapture(found);
        result.setFormat(format);
        setState("ready");
        setRefinement(outcome?.refine ?? null);
        if (outcome?.auto === "cleaning") setAutoClean(inCatalogueOrder(settings.cleaners));
        else if (outcome) {
          const refined = outcome.refine ? refinedStatus(outcome.refine, format) : null;
          result.setStatus(refined ?? autoCopyStatus(outcome, format));
        }
        if (outcome?.refine === "kept") setOfferRefined(true);
      } catch (error) {
        reportError(error, "loading the result panel");
        if (!mounted) return;
        setUnavailable(errorText(error));
        setState("unavailable");
      }
    })();
    return () => {
      mounted = false;
    };
  }, [captureId]);

  // Started once the loaded database and capture have reached the hooks, with the cleaners chosen at load, and once
  // the model has finished refining: only the final version is cleaned and copied.
  useEffect(() => {
    if (autoClean === null || db === null || result.capture === null || refining) return;
    setAutoClean(null);
    void result.clean({ copy: true, capture: result.capture, cleaners: autoClean });
  }, [autoClean, db, result.capture, refining]);

  // The end of the refinement, recorded by the engine window: show the refined capture and what became of the copy.
  useEffect(() => {
    if (db === null || !refining) return;
    let live = true;
    const check = async () => {
      try {
        const outcome = parseAutoCopy(await readSetting(db, "lastAutoCopy"), captureId);
        const ended = outcome?.refine;
        if (!live || ended === undefined || ended === "refining") return;
        const refined = ended === "failed" ? null : await getCapture(db, captureId);
        if (!live) return;
        if (refined) result.setCapture(refined);
        setRefinement(ended);
        // With cleaners the chip speaks of the cleaning that now starts.
        if (refined && outcome?.auto !== "cleaning") result.setStatus(refinedStatus(ended, storedFormat(refined)));
        setOfferRefined(ended === "kept");
      } catch (error) {
        reportError(error, "reading the refinement");
      }
    };
    const stop = onEvent(REFINED_EVENT, () => void check());
    // It may have ended between loading and listening.
    void check();
    return () => {
      live = false;
      stop();
    };
  }, [db, refining]);

  // The offer lasts until the next copy.
  useEffect(() => {
    if (result.flash) setOfferRefined(false);
  }, [result.flash]);

  const showInCaptures = async () => {
    if (!result.capture) return;
    try {
      await nativeBridge.openMain(`timeline?select=${result.capture.id}`);
      closePanel();
    } catch (error) {
      result.setStatus({ tone: "err", text: errorText(error) });
    }
  };

  const setUpModel = async () => {
    try {
      await nativeBridge.openMain("welcome");
    } catch (error) {
      result.setStatus({ tone: "err", text: errorText(error) });
    }
  };

  useWindowKeys((event) => {
    const action = panelKeyAction(event, {
      hasTextSelection: hasTextSelection(),
      focusOnButton: document.activeElement instanceof HTMLButtonElement,
    });
    if (!action) return;
    event.preventDefault();
    if (action.kind === "close") closePanel();
    else if (action.kind === "copy") {
      if (result.canCopy) void result.copy();
    } else if (action.kind === "show-in-captures") void showInCaptures();
    else result.setFormat(action.format);
  });

  return {
    state,
    unavailable,
    os,
    cleaning,
    result,
    refinement,
    offerRefined,
    canClean: !refining,
    showInCaptures,
    setUpModel,
  };
}
