// The capture overlay: the frozen screen, a rectangle dragged over it, and the reading of that rectangle.
//
// The screenshot is requested the moment the screen mounts, together with the OS value and the model status, and is
// drawn as its own layer under everything else, so a native frozen-screen layer could replace it. The reading code
// (structuring, storage, rendering) is fetched in the background once the overlay is up.

import { useEffect, useErrorBoundary, useRef, useState } from "preact/hooks";
import { errorText, nativeBridge, type CaptureMode, type Rect } from "../../native/bridge";
import { KeyCaps } from "../shared/KeyCaps";
import { reportError } from "../shared/report";
import { Spinner } from "../shared/Spinner";
import { StateView } from "../shared/StateView";
import { readingFailureCard, screenFailureCard, type ErrorCard } from "./errors";
// Only the type: the reading code itself is fetched on demand.
import type { readSelection } from "./reading";
import {
  isTooSmall,
  overlayKeyAction,
  readoutPlacement,
  sizeText,
  spanRect,
  type Point,
  type ViewSize,
} from "./geometry";

export type OverlayPhase =
  | { name: "checking" }
  | { name: "denied" }
  | { name: "no-model" }
  | { name: "select"; note?: string }
  | { name: "working" }
  | ({ name: "error" } & ErrorCard);

export const OVERLAY_LABEL =
  "Drag over the text to copy. Arrow keys move a selection, Shift with arrows resizes, Enter reads it, Escape cancels.";
export const TOO_SMALL_NOTE = "That area is too small. Drag a bit wider.";
export const RESIZED_NOTE = "This display is a different size, so drag the area again.";
export const NO_REGION_NOTE = "No earlier area yet. Drag one now.";

let readingModule: Promise<{ readSelection: typeof readSelection }> | null = null;
function loadReading() {
  readingModule ??= import("./reading");
  return readingModule;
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

function viewSize(): ViewSize {
  return { width: window.innerWidth, height: window.innerHeight };
}

function closeOverlay(): void {
  nativeBridge.closeOverlay().catch((error: unknown) => reportError(error, "close_overlay"));
}

export interface OverlayProps {
  mode: CaptureMode;
  denied: boolean;
  /** False when the native side draws the frozen screen under a transparent page. */
  drawScreenshot?: boolean;
}

export function Overlay({ mode, denied, drawScreenshot = true }: OverlayProps) {
  const [phase, setPhase] = useState<OverlayPhase>({ name: "checking" });
  const [shotUrl, setShotUrl] = useState<string | null>(null);
  const [os, setOs] = useState<string | undefined>(undefined);
  const [selection, setSelection] = useState<Rect | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const [dragStart, setDragStart] = useState<Point | null>(null);
  const [view, setView] = useState<ViewSize>(viewSize);
  const cancelled = useRef(false);
  const live = useRef({ phase, selection });
  live.current = { phase, selection };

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
  const readRef = useRef(read);
  readRef.current = read;

  useEffect(() => {
    let mounted = true;
    let url: string | null = null;
    const showShot = (bytes: ArrayBuffer) => {
      if (!(bytes instanceof ArrayBuffer)) throw new Error("The screenshot did not arrive as image bytes");
      url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
      if (mounted) setShotUrl(url);
    };

    nativeBridge.appInfo().then(
      (info) => {
        if (mounted) setOs(info?.os);
      },
      () => {},
    );
    const cleanup = () => {
      mounted = false;
      if (url) URL.revokeObjectURL(url);
    };
    if (denied) {
      setPhase({ name: "denied" });
      return cleanup;
    }
    // Everything the first frame needs is asked for at once; the answers are then taken in order.
    const status = nativeBridge.modelStatus();
    const shot = drawScreenshot ? nativeBridge.getScreenshot().then(showShot) : Promise.resolve();
    const region = mode === "repeat" ? rememberedRegion(viewSize()) : Promise.resolve(null);
    shot.catch(() => {});
    region.catch(() => {});

    (async () => {
      try {
        const model = await status;
        if (model?.state !== "ready") {
          if (mounted) setPhase({ name: "no-model" });
          return;
        }
        await shot;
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
        setPhase({ name: "select" });
      } catch (error) {
        reportError(error, "opening the overlay");
        if (mounted) setPhase({ name: "error", ...screenFailureCard(error) });
      }
    })();
    // Warm the reading code while the user drags.
    setTimeout(() => void loadReading().catch(() => {}), 0);

    return cleanup;
  }, [mode, denied, drawScreenshot]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { phase: now, selection: selected } = live.current;
      const action = overlayKeyAction(
        now.name,
        event.key,
        { shift: event.shiftKey, alt: event.altKey },
        selected,
        viewSize(),
      );
      if (!action) return;
      event.preventDefault();
      if (action.kind === "close") {
        cancelled.current = true;
        closeOverlay();
      } else if (action.kind === "read") {
        readRef.current(selected);
      } else {
        setSelection(action.rect);
      }
    };
    const onResize = () => setView(viewSize());
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onResize);
    };
  }, []);

  const selecting = phase.name === "select";
  const working = phase.name === "working";

  const onPointerDown = (event: PointerEvent) => {
    if (!selecting || event.button !== 0) return;
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    const start = { x: event.clientX, y: event.clientY };
    setDragStart(start);
    setSelection(spanRect(start, start));
    setPhase({ name: "select" });
  };
  const onPointerMove = (event: PointerEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    setPointer(at);
    if (selecting && dragStart) setSelection(spanRect(dragStart, at));
  };
  const onPointerUp = (event: PointerEvent) => {
    if (!dragStart) return;
    const rect = spanRect(dragStart, { x: event.clientX, y: event.clientY });
    setDragStart(null);
    if (selecting) read(rect);
  };

  const retry = () => {
    nativeBridge.startCapture(mode === "repeat" ? "single" : mode).catch((error: unknown) => {
      reportError(error, "start_capture");
      closeOverlay();
    });
  };
  const notNow = (
    <button type="button" class="button" onClick={closeOverlay}>
      Not now
    </button>
  );

  let card = null;
  if (phase.name === "denied") {
    card = (
      <StateView
        role="alert"
        icon="shield"
        headline="Allow Screen Recording"
        sentence="macOS asks before any app can read the screen. Turn on Lumiscribe in System Settings, then try again. What you capture stays on this Mac."
        action={{
          label: "Open System Settings",
          onClick: () => nativeBridge.openScreenSettings().catch((error: unknown) => reportError(error)),
        }}
        extra={notNow}
      />
    );
  } else if (phase.name === "no-model") {
    card = (
      <StateView
        role="alert"
        icon="download"
        headline="One more step"
        sentence="Lumiscribe needs its reading model before it can capture. It's a one-time download that runs on this device."
        action={{
          label: "Set it up",
          onClick: () =>
            nativeBridge
              .openMain("welcome")
              .catch((error: unknown) => reportError(error, "open_main"))
              .finally(closeOverlay),
        }}
        extra={notNow}
      />
    );
  } else if (phase.name === "error") {
    card = (
      <StateView
        role="alert"
        icon="alert"
        headline={phase.headline}
        sentence={phase.sentence}
        action={{ label: "Try again", onClick: retry }}
        extra={
          <button type="button" class="button" onClick={closeOverlay}>
            Close
          </button>
        }
      />
    );
  }

  const hint = selecting && !dragStart && (
    <div class={selection ? "overlay-pill overlay-hint is-faded" : "overlay-pill overlay-hint"}>
      <span>
        {phase.note ??
          (mode === "collect" ? "Drag over an area to add it to the session" : "Drag over the text you want")}
      </span>
      <span class="overlay-hint-separator" aria-hidden="true" />
      <KeyCaps accelerator="Escape" os={os} variant="on-accent" />
      <span> cancel</span>
    </div>
  );

  const placement = selection && readoutPlacement(selection, view);
  const readout = selection && placement && (selection.w > 0 || working) && (
    <div
      class="overlay-pill overlay-readout"
      aria-live="polite"
      style={{ left: `${placement.left}px`, top: `${placement.top}px` }}
    >
      {working ? (
        <>
          <Spinner />
          <span> Reading on this device</span>
        </>
      ) : (
        <span class="overlay-size">{sizeText(selection)}</span>
      )}
    </div>
  );

  return (
    <div
      class={drawScreenshot ? "overlay" : "overlay is-native-frozen"}
      data-phase={phase.name}
      data-mode={mode}
      role="application"
      aria-label={OVERLAY_LABEL}
      aria-busy={phase.name === "checking" || working ? "true" : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => setDragStart(null)}
      onPointerLeave={() => setPointer(null)}
    >
      {shotUrl && phase.name !== "checking" && (
        <img class="overlay-shot" src={shotUrl} alt="" draggable={false} decoding="sync" />
      )}
      {(selecting || working) && (
        <>
          {selection ? (
            <div
              class={working ? "overlay-selection is-working" : "overlay-selection"}
              style={{
                left: `${selection.x}px`,
                top: `${selection.y}px`,
                width: `${selection.w}px`,
                height: `${selection.h}px`,
              }}
            >
              {working ? (
                <div class="overlay-scan" />
              ) : (
                <>
                  <span class="overlay-handle is-nw" />
                  <span class="overlay-handle is-ne" />
                  <span class="overlay-handle is-sw" />
                  <span class="overlay-handle is-se" />
                </>
              )}
            </div>
          ) : (
            <>
              <div class="overlay-dim" />
              {pointer && (
                <>
                  <div class="overlay-guide is-horizontal" style={{ top: `${pointer.y}px` }} />
                  <div class="overlay-guide is-vertical" style={{ left: `${pointer.x}px` }} />
                </>
              )}
            </>
          )}
          {readout}
          {hint}
        </>
      )}
      {card && (
        <>
          <div class="overlay-dim" />
          <div class="overlay-card card">{card}</div>
        </>
      )}
    </div>
  );
}

/**
 * The overlay behind a guard: should drawing it ever fail, the user still gets a card to close and Escape still
 * works, so a broken overlay can never stay stuck over the screen.
 */
export function OverlayScreen(props: OverlayProps) {
  const [failure] = useErrorBoundary((error: unknown) => reportError(error, "drawing the overlay"));
  useEffect(() => {
    if (!failure) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closeOverlay();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [failure]);
  if (!failure) return <Overlay {...props} />;
  return (
    <div class="overlay" data-phase="error" role="application" aria-label={OVERLAY_LABEL}>
      <div class="overlay-card card">
        <StateView
          role="alert"
          headline="Couldn't read this area"
          sentence={errorText(failure)}
          action={{ label: "Close", onClick: closeOverlay }}
        />
      </div>
    </div>
  );
}
