// The overlay's state, apart from the drawing: opening (OS value, model check, repeat mode's region), reading a
// selection, the pointer drag and the keys.

import { useEffect, useRef, useState } from "preact/hooks";
import { nativeBridge, type CaptureMode, type Rect } from "../../native/bridge";
import { markTiming } from "../../native/timing";
import { reportError } from "../shared/report";
import { readingFailureCard, screenFailureCard, type ErrorCard } from "./errors";
import { isTooSmall, overlayKeyAction, spanRect, type Point, type ViewSize } from "./geometry";
// Only the type: the reading code itself is fetched on demand.
import type { readSelection } from "./reading";

export type OverlayPhase =
  | { name: "checking" }
  | { name: "denied" }
  | { name: "asking" }
  | { name: "select"; note?: string }
  | { name: "working" }
  | ({ name: "error" } & ErrorCard);

export const TOO_SMALL_NOTE = "That area is too small. Drag a bit wider.";
export const RESIZED_NOTE = "This display is a different size, so drag the area again.";
export const NO_REGION_NOTE = "No earlier area yet. Drag one now.";
export const NO_MODEL_NOTE = "Quick layout for now: the reading model isn't set up yet.";

let readingModule: Promise<{ readSelection: typeof readSelection }> | null = null;
function loadReading() {
  readingModule ??= import("./reading");
  return readingModule;
}

export function viewSize(): ViewSize {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function closeOverlay(): void {
  nativeBridge.closeOverlay().catch((error: unknown) => reportError(error, "close_overlay"));
}

/** The remembered region of repeat mode and whether it fits this view; null when none is stored. */
async function rememberedRegion(view: ViewSize): Promise<{ rect: Rect; fits: boolean } | null> {
  const [{ openDatabase }, { readLastRegion, regionFitsView }] = await Promise.all([
    import("../../native/database"),
    import("../../store/settings"),
  ]);
  const region = await readLastRegion(await openDatabase());
  if (!region) return null;
  return {
    rect: { x: region.x, y: region.y, w: region.w, h: region.h },
    fits: regionFitsView(region, view.width, view.height),
  };
}

export interface Reading {
  phase: OverlayPhase;
  setPhase: (phase: OverlayPhase) => void;
  selection: Rect | null;
  setSelection: (selection: Rect | null) => void;
  /** Reads `rect`, or refuses it with a note when it is too small. */
  read: (rect: Rect | null) => void;
  /** Stops a reading in flight from storing, copying or showing anything more; the overlay is closing. */
  cancel: () => void;
}

/** The phase and the selection, and reading a selection from the crop to the result panel. */
export function useReading(mode: CaptureMode): Reading {
  const [phase, setPhase] = useState<OverlayPhase>({ name: "checking" });
  const [selection, setSelection] = useState<Rect | null>(null);
  const cancelled = useRef(false);

  const read = (rect: Rect | null) => {
    if (!rect) return;
    if (isTooSmall(rect)) {
      setSelection(null);
      setPhase({ name: "select", note: TOO_SMALL_NOTE });
      return;
    }
    setSelection(rect);
    setPhase({ name: "working" });
    loadReading()
      .then(({ readSelection }) =>
        readSelection({ selection: rect, mode, view: viewSize(), cancelled: () => cancelled.current }),
      )
      .catch((error: unknown) => {
        reportError(error, "reading a selection");
        if (!cancelled.current) setPhase({ name: "error", ...readingFailureCard(error) });
      });
  };

  return {
    phase,
    setPhase,
    selection,
    setSelection,
    read,
    cancel: () => {
      cancelled.current = true;
    },
  };
}

/**
 * Decides the first phase once the overlay is up: the permission card, repeat mode's remembered region read at once,
 * or a drag (with a note when the model is not ready). The native side already shows the frozen screen under this
 * page. Answers the OS value for the key caps.
 */
export function useOpening(mode: CaptureMode, denied: boolean, reading: Reading, asking = false): string | undefined {
  const [os, setOs] = useState<string | undefined>(undefined);
  const readRef = useRef(reading.read);
  readRef.current = reading.read;
  const { setPhase } = reading;

  useEffect(() => {
    let mounted = true;
    nativeBridge.appInfo().then(
      (info) => {
        if (mounted) setOs(info?.os);
      },
      () => {},
    );
    const cleanup = () => {
      mounted = false;
    };
    if (denied || asking) {
      setPhase({ name: denied ? "denied" : "asking" });
      return cleanup;
    }
    // Both are asked for at once; the answers are then taken in order.
    const status = nativeBridge.modelStatus();
    const region = mode === "repeat" ? rememberedRegion(viewSize()) : Promise.resolve(null);
    region.catch(() => {});

    (async () => {
      try {
        const model = await status;
        // Without the model a capture still works, laid out at once; the panel offers the download.
        const note = model?.state === "ready" ? undefined : NO_MODEL_NOTE;
        const remembered = await region;
        if (!mounted) return;
        if (mode === "repeat") {
          if (remembered?.fits) {
            readRef.current(remembered.rect);
            return;
          }
          setPhase({ name: "select", note: remembered ? RESIZED_NOTE : NO_REGION_NOTE });
          return;
        }
        setPhase({ name: "select", note });
      } catch (error) {
        reportError(error, "opening the overlay");
        if (mounted) setPhase({ name: "error", ...screenFailureCard(error) });
      }
    })();
    // Warm the reading code while the user drags.
    setTimeout(() => void loadReading().catch(() => {}), 0);

    return cleanup;
  }, [mode, denied, asking]);

  return os;
}

/** Escape closes in every phase; arrows move or resize the selection and Enter reads it while selecting. */
export function useOverlayKeys(reading: Reading): void {
  const live = useRef(reading);
  live.current = reading;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { phase, selection, read, setSelection, cancel } = live.current;
      const action = overlayKeyAction(
        phase.name,
        event.key,
        { shift: event.shiftKey, alt: event.altKey },
        selection,
        viewSize(),
      );
      if (!action) return;
      event.preventDefault();
      if (action.kind === "close") {
        cancel();
        closeOverlay();
      } else if (action.kind === "read") {
        read(selection);
      } else {
        setSelection(action.rect);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

export function useViewSize(): ViewSize {
  const [view, setView] = useState<ViewSize>(viewSize);
  useEffect(() => {
    const onResize = () => setView(viewSize());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return view;
}

export interface Drag {
  /** Where the primary button went down, while it is held. */
  start: Point | null;
  /** The pointer, for the guides; null once it has left the window. */
  pointer: Point | null;
  handlers: {
    onPointerDown: (event: PointerEvent) => void;
    onPointerMove: (event: PointerEvent) => void;
    onPointerUp: (event: PointerEvent) => void;
    onPointerCancel: () => void;
    onPointerLeave: () => void;
  };
}

/**
 * A drag of the primary button spans the selection and reads it on release, while selecting. A drag begun while the
 * overlay is still deciding its first phase (the user drags the moment it appears) is kept: it goes on, or is read,
 * once selecting starts, and is dropped if the overlay opens on a card instead.
 */
export function useDrag(reading: Reading): Drag {
  const [start, setStart] = useState<Point | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const released = useRef<Rect | null>(null);
  const selecting = reading.phase.name === "select";
  const early = reading.phase.name === "checking";

  useEffect(() => {
    const rect = released.current;
    released.current = null;
    if (rect && reading.phase.name === "select") reading.read(rect);
  }, [reading.phase.name]);

  return {
    start,
    pointer,
    handlers: {
      onPointerDown(event) {
        if (!(selecting || early) || event.button !== 0) return;
        markTiming("overlay-press");
        (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
        const at = { x: event.clientX, y: event.clientY };
        setStart(at);
        reading.setSelection(spanRect(at, at));
        if (selecting) reading.setPhase({ name: "select" });
      },
      onPointerMove(event) {
        const at = { x: event.clientX, y: event.clientY };
        setPointer(at);
        if ((selecting || early) && start) reading.setSelection(spanRect(start, at));
      },
      onPointerUp(event) {
        if (!start) return;
        const rect = spanRect(start, { x: event.clientX, y: event.clientY });
        setStart(null);
        if (selecting) reading.read(rect);
        else if (early) released.current = rect;
      },
      onPointerCancel: () => setStart(null),
      onPointerLeave: () => setPointer(null),
    },
  };
}
