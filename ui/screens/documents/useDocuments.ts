// The documents window's state and steps, apart from its drawing.
//
// mount -> database, app_info, settings (default format, cleaners), model_status -> "idle", or "no-model" when the
//          "Model only" structure waits for a model that is not there
// a dropped or chosen file (ignored while one is read or before the database is open):
//   begin    -> app_info, model_status and the structure setting -> the plan (documentPlan); "needs-model": "no-model"
//            -> a new stop signal, the previous document (and its refinement) forgotten -> "working" (name, size)
//   read     -> the bytes -> readImport, each progress report shown in "working"
//   structure-> "model": the model's chunks (progress shown); otherwise the instant structure at once
//   save     -> the settings again -> the capture (kind "document", the file name as its source) -> "captures-changed"
//   show     -> "done" in the default format
//   deliver  -> cleaners chosen: clean, then copy the cleaned version (a stop or failure copies nothing);
//               none: copy
//   refine   -> ("refined" with lines for the model) the instant copy made unless cleaners wait -> the model's chunks,
//               the document so far shown after each -> the same row updated -> the clipboard replaced only while it
//               still holds the instant copy; cleaners run on the refined version only. A model failure keeps the
//               instant document as stored, quietly.
//   a stop -> "idle"; any other failure -> "error" (nothing was stored)
// Stop, Escape while working, "Read another document" and closing the window stop the import, the refinement and any
// cleaning; an instant document already stored stays.

import type { RefObject } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { clipboardSerial, replaceInstantCopy } from "../../actions/refine";
import {
  DocumentError,
  hasPdfSignature,
  instantDocument,
  needsModel,
  preloadPdfWorker,
  readFileBytes,
  readImport,
  stopped,
  structureDocument,
  type ImportProgress,
  type ReadDocument,
  type StructureOptions,
} from "../../import";
import { errorText, nativeBridge } from "../../native/bridge";
import { openDatabase } from "../../native/database";
import { emitEvent } from "../../native/events";
import { getCapture, insertCapture, refineCapture, type Capture } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings, type CleanerId } from "../../store/settings";
import type { Part } from "../../structure/tree";
import { reportError } from "../shared/report";
import { refinedStatus } from "../shared/resultStatus";
import { useCaptureResult, type CaptureResult } from "../shared/useCaptureResult";
import { inCatalogueOrder, useCleaning, type Cleaning } from "../shared/useCleaning";
import { hasTextSelection, useWindowKeys } from "../shared/windowKeys";
import { documentPlan, documentsKeyAction, failureOf, type DocumentRefinement } from "./documents";
import { modelLane } from "./modelLane";

export type DocumentsView =
  | { state: "idle" }
  | { state: "no-model" }
  | { state: "working"; name: string; size: number; progress: ImportProgress | null }
  | { state: "error"; headline: string; sentence: string }
  | { state: "done" };

const IDLE: DocumentsView = { state: "idle" };

export interface DocumentsModel {
  /** Mounting has finished, well or not. */
  loaded: boolean;
  view: DocumentsView;
  os: string | undefined;
  /** A file is being dragged over the window. */
  over: boolean;
  cleaning: Cleaning;
  result: CaptureResult;
  /** Where the model's refinement of the shown document stands. */
  refinement: DocumentRefinement;
  /** The hidden file input behind "Choose a file". */
  fileInput: RefObject<HTMLInputElement | null>;
  chooseFile(): void;
  /** Reads the first of the files, if any. */
  readFiles(files: FileList | null): void;
  /** Stops what runs and goes back to the drop target. */
  reset(): void;
  chooseAnother(): void;
  close(): void;
  setUp(): void;
  showInCaptures(): Promise<void>;
}

export function closeDocuments(): void {
  nativeBridge.closeWindow("documents").catch((error: unknown) => reportError(error, "close_window"));
}

/** Starts loading the PDF engine as soon as a file shows the PDF signature, while the rest of it is still read. */
function preloadForPdf(file: File): void {
  file
    .slice(0, 1024)
    .arrayBuffer()
    .then((head) => {
      if (hasPdfSignature(new Uint8Array(head))) preloadPdfWorker();
    })
    .catch(() => undefined);
}

function hasFiles(event: DragEvent): boolean {
  return event.dataTransfer?.types.includes("Files") ?? false;
}

export function useDocuments(): DocumentsModel {
  const [loaded, setLoaded] = useState(false);
  const [view, setView] = useState<DocumentsView>(IDLE);
  const [os, setOs] = useState<string | undefined>(undefined);
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [startChosen, setStartChosen] = useState<CleanerId[]>([]);
  const [over, setOver] = useState(false);
  const [refinement, setRefinement] = useState<DocumentRefinement>(null);
  const lane = useMemo(() => modelLane(nativeBridge.runLlama), []);
  const cleaning = useCleaning(db, startChosen, lane.runner());
  const result = useCaptureResult(cleaning);
  const fileInput = useRef<HTMLInputElement>(null);

  // The running import's stop signal; set from the moment a file is taken until the document is shown.
  const reading = useRef<AbortController | null>(null);
  // The running refinement's stop signal, from the moment the instant document is shown until the model has ended.
  const refining = useRef<AbortController | null>(null);
  const latest = useRef({ db, result, cleaning });
  latest.current = { db, result, cleaning };

  const steps = useMemo(() => {
    const stopRefining = () => {
      refining.current?.abort();
      refining.current = null;
    };

    const stopImport = () => {
      reading.current?.abort();
      reading.current = null;
      stopRefining();
    };

    const reset = () => {
      stopImport();
      latest.current.cleaning.stop();
      latest.current.result.setCapture(null);
      latest.current.result.setStatus(null);
      setRefinement(null);
      setView(IDLE);
    };

    const save = async (handle: DatabaseHandle, part: Part, name: string, isCurrent: () => boolean) => {
      const settings = await loadSettings(handle, part.meta.os);
      setStartChosen(settings.cleaners);
      if (!isCurrent()) return null;
      const id = await insertCapture(handle, {
        parts: [part],
        format: settings.defaultFormat,
        kind: "document",
        sourceName: name,
      });
      void emitEvent("captures-changed");
      const capture = await getCapture(handle, id);
      if (!capture) throw new Error("The document could not be saved");
      return {
        capture,
        format: settings.defaultFormat,
        // A choice made here wins over the stored setting, whose save may still be on its way.
        cleaners: inCatalogueOrder(latest.current.cleaning.picked ?? settings.cleaners),
      };
    };

    const deliver = async (capture: Capture, cleaners: readonly CleanerId[]) => {
      const shown = latest.current.result;
      if (cleaners.length > 0) await shown.clean({ copy: true, capture, cleaners });
      else await shown.copy(capture, "cleaned");
    };

    type Saved = NonNullable<Awaited<ReturnType<typeof save>>>;

    /** Copies the instant document and answers the serial of that copy; null when nothing new was copied. */
    const copyInstant = async (capture: Capture): Promise<number | null> => {
      const before = await clipboardSerial();
      await latest.current.result.copy(capture, "cleaned");
      const after = await clipboardSerial();
      return after !== null && after !== before ? after : null;
    };

    /**
     * The model's structure of the stored instant document, shown chunk by chunk, then stored in its place. Ends
     * quietly on a stop; a failure shows the instant document again and says so under the title.
     */
    const refine = async (handle: DatabaseHandle, document: ReadDocument, saved: Saved, base: StructureOptions) => {
      const controller = new AbortController();
      refining.current = controller;
      const isCurrent = () => refining.current === controller;
      const shown = latest.current.result;
      setRefinement("refining");
      const serial = saved.cleaners.length > 0 ? null : await copyInstant(saved.capture);
      let updated: Capture | null = null;
      try {
        const part = await structureDocument(document, {
          ...base,
          run: lane.runner(controller.signal, stopped),
          signal: controller.signal,
          onProgress: undefined,
          onChunk: (soFar) => {
            if (isCurrent()) shown.setCapture({ ...saved.capture, parts: [soFar] });
          },
        });
        if (!isCurrent()) return;
        // Deleted meanwhile: the refinement has nowhere to go.
        if (await refineCapture(handle, saved.capture.id, part)) updated = await getCapture(handle, saved.capture.id);
      } catch (error) {
        if (!isCurrent()) return;
        if (!(error instanceof DocumentError)) reportError(error, "refining a document");
      }
      if (!isCurrent()) return;
      const final = updated ?? saved.capture;
      shown.setCapture(final);
      setRefinement(updated ? null : "failed");
      if (updated) void emitEvent("captures-changed");
      try {
        if (saved.cleaners.length > 0) {
          await deliver(final, saved.cleaners);
        } else if (updated) {
          // Anything the user copied since the instant copy stays on the clipboard.
          const { refinement: ended, copy } = await replaceInstantCopy(updated, saved.format, serial, isCurrent);
          if (!isCurrent()) return;
          if (copy && !copy.copied) shown.setStatus({ tone: "err", text: copy.message });
          else shown.setStatus(refinedStatus(ended, saved.format));
        }
      } finally {
        if (isCurrent()) refining.current = null;
      }
    };

    const read = async (file: File) => {
      const handle = latest.current.db;
      if (reading.current || !handle) return;
      stopRefining();
      const controller = new AbortController();
      reading.current = controller;
      const isCurrent = () => reading.current === controller;
      preloadForPdf(file);
      try {
        const info = await nativeBridge.appInfo();
        const [model, settings] = await Promise.all([nativeBridge.modelStatus(), loadSettings(handle, info.os)]);
        if (!isCurrent()) return;
        const plan = documentPlan(settings.structure, model.state === "ready");
        if (plan === "needs-model") {
          stopImport();
          setView({ state: "no-model" });
          return;
        }
        const { cleaning: cleaner, result: shown } = latest.current;
        cleaner.stop();
        cleaner.setError(null);
        shown.setCapture(null);
        shown.setStatus(null);
        setRefinement(null);
        setView({ state: "working", name: file.name, size: file.size, progress: null });

        const onProgress = (progress: ImportProgress) => {
          if (isCurrent()) setView({ state: "working", name: file.name, size: file.size, progress });
        };
        // The moment the user gave the file, which a refinement keeps.
        const capturedAt = new Date();
        const bytes = await readFileBytes(file);
        const document = await readImport(file.name, bytes, {
          ocr: (png) => nativeBridge.ocrImage(png),
          signal: controller.signal,
          onProgress,
        });
        const options: StructureOptions = {
          os: info.os,
          model: { id: model.id, version: model.version },
          run: lane.runner(controller.signal, stopped),
          signal: controller.signal,
          onProgress,
          capturedAt,
        };
        // Blocks taken from the file are final in every plan, as the step under way says.
        if (plan !== "model" && !needsModel(document)) {
          onProgress({ phase: "structuring", done: 0, total: 0, ocrPages: document.ocrPages });
        }
        const part =
          plan === "model"
            ? await structureDocument(document, options)
            : instantDocument(document, info.os, capturedAt);
        // A stop while the last chunk was with the model: its answer is dropped and nothing is stored.
        if (!isCurrent()) return;
        const saved = await save(handle, part, file.name, isCurrent);
        if (!saved || !isCurrent()) return;

        stopImport();
        shown.setFormat(saved.format);
        shown.setVersion("cleaned");
        shown.setCapture(saved.capture);
        setView({ state: "done" });
        // Copying and cleaning report their own outcomes in the chip and the body.
        if (plan === "refined" && needsModel(document)) {
          await refine(handle, document, saved, options).catch((error: unknown) =>
            reportError(error, "refining a document"),
          );
          return;
        }
        if (plan === "no-model") setRefinement("no-model");
        await deliver(saved.capture, saved.cleaners).catch((error: unknown) =>
          reportError(error, "copying a document"),
        );
      } catch (error) {
        if (!isCurrent()) return;
        stopImport();
        if (error instanceof DocumentError && error.code === "stopped") {
          setView(IDLE);
          return;
        }
        if (!(error instanceof DocumentError)) reportError(error, "importing a document");
        setView({ state: "error", ...failureOf(error, errorText(error)) });
      }
    };

    const chooseFile = () => {
      const input = fileInput.current;
      if (!input) return;
      // Choosing the same file again must still count as a choice.
      input.value = "";
      input.click();
    };

    return { stopImport, reset, read, chooseFile };
  }, []);

  useEffect(() => {
    let mounted = true;
    (async () => {
      try {
        const [handle, info] = await Promise.all([openDatabase(), nativeBridge.appInfo()]);
        const settings = await loadSettings(handle, info.os);
        const model = await nativeBridge.modelStatus();
        if (!mounted) return;
        setOs(info.os);
        setStartChosen(settings.cleaners);
        result.setFormat(settings.defaultFormat);
        setDb(handle);
        if (documentPlan(settings.structure, model.state === "ready") === "needs-model") setView({ state: "no-model" });
      } catch (error) {
        reportError(error, "opening the documents window");
        if (mounted) setView({ state: "error", headline: "Couldn't start", sentence: errorText(error) });
      } finally {
        if (mounted) setLoaded(true);
      }
    })();
    return () => {
      mounted = false;
    };
  }, []);

  // Closing the window stops the import; nothing of it is stored.
  useEffect(() => {
    const onHide = () => steps.stopImport();
    window.addEventListener("pagehide", onHide);
    return () => {
      window.removeEventListener("pagehide", onHide);
      onHide();
    };
  }, []);

  // Files dragged anywhere over the window. Entering and leaving a child fires both events, so the window counts
  // them and is left only when the count is back to zero.
  useEffect(() => {
    let depth = 0;
    const onEnter = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      depth += 1;
      setOver(true);
    };
    const onOver = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
    };
    const onLeave = (event: DragEvent) => {
      if (!hasFiles(event)) return;
      depth = Math.max(0, depth - 1);
      if (depth === 0) setOver(false);
    };
    const onDrop = (event: DragEvent) => {
      // Whatever is dropped, the page must not navigate to it.
      event.preventDefault();
      depth = 0;
      setOver(false);
      const file = event.dataTransfer?.files[0];
      if (file) void steps.read(file);
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onDrop);
    return () => {
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onDrop);
    };
  }, []);

  const close = () => {
    steps.stopImport();
    closeDocuments();
  };

  useWindowKeys((event) => {
    const action = documentsKeyAction(event, {
      working: view.state === "working",
      canUseResult: view.state === "done" && result.capture !== null && result.canCopy,
      hasTextSelection: hasTextSelection(),
    });
    if (!action) return;
    event.preventDefault();
    if (action.kind === "stop") steps.reset();
    else if (action.kind === "close") close();
    else if (action.kind === "choose-file") steps.chooseFile();
    else if (action.kind === "copy") void result.copy();
    else result.setFormat(action.format);
  });

  return {
    loaded,
    view,
    os,
    over,
    cleaning,
    result,
    refinement,
    fileInput,
    chooseFile: steps.chooseFile,
    readFiles: (files) => {
      const file = files?.[0];
      if (file) void steps.read(file);
    },
    reset: steps.reset,
    chooseAnother: () => {
      steps.reset();
      steps.chooseFile();
    },
    close,
    setUp: () => {
      nativeBridge
        .openMain("welcome")
        .catch((error: unknown) => reportError(error, "open_main"))
        .finally(close);
    },
    showInCaptures: async () => {
      const capture = result.capture;
      if (!capture) return;
      try {
        await nativeBridge.openMain(`timeline?select=${capture.id}`);
      } catch (error) {
        result.setStatus({ tone: "err", text: errorText(error) });
      }
    },
  };
}
