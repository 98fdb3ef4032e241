// The capture overlay: a rectangle dragged over the frozen screen, and the reading of that rectangle.
//
// The native side paints the frozen screen under this transparent page from the moment the window maps, and the dim
// and a dragged rectangle over it until the page's own frames show the same (useDrawnSelection); the page dims the
// screen and draws the selection. The reading code (structuring, storage, rendering) is fetched in the
// background once the overlay is up.

import { useEffect, useErrorBoundary } from "preact/hooks";
import { errorText, nativeBridge, type CaptureMode } from "../../native/bridge";
import { reportError } from "../shared/report";
import { StateView } from "../shared/StateView";
import { useDrawnSelection } from "./useDrawnSelection";
import { DimWithGuides, Hint, Readout, SelectionFrame, StateCard } from "./OverlayParts";
import { closeOverlay, useDrag, useOpening, useOverlayKeys, useReading, useViewSize } from "./useOverlay";

export const OVERLAY_LABEL =
  "Drag over the text to copy. Arrow keys move a selection, Shift with arrows resizes, Enter reads it, Escape cancels.";

export interface OverlayProps {
  mode: CaptureMode;
  denied: boolean;
  /** The desktop is asking the user whether the program may see the screen (its first screenshot). */
  asking?: boolean;
}

export function Overlay({ mode, denied, asking = false }: OverlayProps) {
  const reading = useReading(mode);
  const os = useOpening(mode, denied, reading, asking);
  const drag = useDrag(reading);
  const view = useViewSize();
  useOverlayKeys(reading);

  const { phase, selection } = reading;
  const selecting = phase.name === "select";
  const working = phase.name === "working";
  // While the first step is being chosen the screen is already dimmed, and a drag begun then is drawn as it goes: the
  // window's first frame is the one the user drags on, with no second full-screen frame to wait for.
  const checking = phase.name === "checking";
  useDrawnSelection(selection, !(selecting || working || checking));

  const retry = () => {
    nativeBridge.startCapture(mode === "repeat" ? "single" : mode).catch((error: unknown) => {
      reportError(error, "start_capture");
      closeOverlay();
    });
  };

  return (
    <div
      class="overlay"
      data-phase={phase.name}
      data-mode={mode}
      role="application"
      aria-label={OVERLAY_LABEL}
      aria-busy={phase.name === "checking" || working ? "true" : undefined}
      {...drag.handlers}
    >
      {(selecting || working || checking) && (
        <>
          {selection ? (
            <SelectionFrame selection={selection} working={working} />
          ) : (
            <DimWithGuides pointer={drag.pointer} />
          )}
          {selection && <Readout selection={selection} view={view} working={working} />}
          {selecting && !drag.start && <Hint note={phase.note} mode={mode} os={os} faded={selection !== null} />}
        </>
      )}
      <StateCard phase={phase} onRetry={retry} os={os} />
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
