// One stored capture shown as it will paste (result panel, documents window): the chosen format and version, copying
// with its status and "Copied" flash, and cleaning with or without a copy afterwards.
//
// clean(copy) -> clear the status -> cleaning.run -> null (stopped or failed): done, nothing copied
//                                                 -> the cleaned capture, version "cleaned" -> copy it, or say
//                                                    "Cleaned. Ready to copy" / "Showing the original"

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { copyCaptures } from "../../actions/copy";
import { errorText } from "../../native/bridge";
import type { Format } from "../../render/render";
import type { Capture, PartsVersion } from "../../store/captures";
import type { CleanerId } from "../../store/settings";
import { reportError } from "./report";
import { cleanedStatus, copiedStatus, type ResultStatus } from "./resultStatus";
import type { Cleaning } from "./useCleaning";

const COPIED_FLASH_MS = 1400;

export interface CleanRequest {
  /** Copy the cleaned version once the cleaning has finished. */
  copy: boolean;
  /** The capture to clean; the shown one by default. */
  capture?: Capture;
  /** The cleaners to run; the active ones by default. */
  cleaners?: readonly CleanerId[];
}

export interface CaptureResult {
  capture: Capture | null;
  setCapture(capture: Capture | null): void;
  format: Format;
  setFormat(format: Format): void;
  /** The chosen version; "cleaned" until the user picks. */
  version: PartsVersion;
  setVersion(version: PartsVersion): void;
  /** The version on screen: the chosen one when the capture has a cleaned version, else "original". */
  shownVersion: PartsVersion;
  status: ResultStatus | null;
  setStatus(status: ResultStatus | null): void;
  /** True for a moment after each successful copy. */
  flash: boolean;
  /** Copying waits while a cleaning runs or its failure is shown. */
  canCopy: boolean;
  /** Copies a version of the capture in the chosen format; ignored while another copy runs. */
  copy(capture?: Capture | null, version?: PartsVersion): Promise<void>;
  clean(request: CleanRequest): Promise<void>;
  /** After a failed cleaning: drop the failure and copy the original. */
  copyOriginal(): Promise<void>;
}

export function useCaptureResult(cleaning: Cleaning): CaptureResult {
  const [capture, storeCapture] = useState<Capture | null>(null);
  const [format, storeFormat] = useState<Format>("plain");
  const [version, storeVersion] = useState<PartsVersion>("cleaned");
  const [status, setStatus] = useState<ResultStatus | null>(null);
  const [copies, setCopies] = useState(0);
  const [flash, setFlash] = useState(false);
  const shownVersion: PartsVersion = capture?.cleaned ? version : "original";

  // A copy that follows a cleaning uses the format chosen by then, not the one of the render that started it.
  const latest = useRef({ capture, format, version, cleaning });
  latest.current = { capture, format, version, cleaning };
  const copying = useRef(false);

  // The setters reach the actions at once, so a step that sets the capture and the format and then copies (the
  // documents window after an import) copies what it just set rather than what the last render showed.
  const setters = useMemo(
    () => ({
      setCapture(next: Capture | null) {
        latest.current.capture = next;
        storeCapture(next);
      },
      setFormat(next: Format) {
        latest.current.format = next;
        storeFormat(next);
      },
      setVersion(next: PartsVersion) {
        latest.current.version = next;
        storeVersion(next);
      },
    }),
    [],
  );

  useEffect(() => {
    if (copies === 0) return;
    setFlash(true);
    const timer = setTimeout(() => setFlash(false), COPIED_FLASH_MS);
    return () => clearTimeout(timer);
  }, [copies]);

  const actions = useMemo(() => {
    const copy = async (target?: Capture | null, chosen?: PartsVersion) => {
      const shown = target ?? latest.current.capture;
      if (!shown || copying.current) return;
      const copied = chosen ?? (shown.cleaned ? latest.current.version : "original");
      const inFormat = latest.current.format;
      copying.current = true;
      try {
        const result = await copyCaptures([shown], inFormat, copied);
        if (result.copied) {
          setStatus(copiedStatus(inFormat, copied, shown.cleaned !== null));
          setCopies((n) => n + 1);
        } else {
          setStatus({ tone: "err", text: result.message });
        }
      } catch (error) {
        reportError(error, "copying a capture");
        setStatus({ tone: "err", text: errorText(error) });
      } finally {
        copying.current = false;
      }
    };

    const clean = async ({ copy: thenCopy, capture: given, cleaners }: CleanRequest) => {
      const target = given ?? latest.current.capture;
      if (!target) return;
      setStatus(null);
      const result = await latest.current.cleaning.run(target, cleaners);
      if (!result) return;
      setters.setCapture(result);
      setters.setVersion("cleaned");
      if (thenCopy && result.cleaned) await copy(result, "cleaned");
      else setStatus(cleanedStatus(result));
    };

    const copyOriginal = async () => {
      latest.current.cleaning.setError(null);
      setters.setVersion("original");
      await copy(latest.current.capture, "original");
    };

    return { copy, clean, copyOriginal };
  }, []);

  return {
    capture,
    setCapture: setters.setCapture,
    format,
    setFormat: setters.setFormat,
    version,
    setVersion: setters.setVersion,
    shownVersion,
    status,
    setStatus,
    flash,
    canCopy: cleaning.cleaning === null && cleaning.error === null,
    ...actions,
  };
}
