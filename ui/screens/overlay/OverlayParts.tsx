// The overlay's pieces over the frozen screen: the selection frame, the guides, the two pills and the state card.

import { nativeBridge, type CaptureMode, type Rect } from "../../native/bridge";
import { KeyCaps } from "../shared/KeyCaps";
import { reportError } from "../shared/report";
import { Spinner } from "../shared/Spinner";
import { StateView } from "../shared/StateView";
import { readoutPlacement, sizeText, type Point, type ViewSize } from "./geometry";
import { closeOverlay, type OverlayPhase } from "./useOverlay";

export function SelectionFrame({ selection, working }: { selection: Rect; working: boolean }) {
  return (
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
  );
}

/** The whole screen dimmed, with guides crossing at the pointer. */
export function DimWithGuides({ pointer }: { pointer: Point | null }) {
  return (
    <>
      <div class="overlay-dim" />
      {pointer && (
        <>
          <div class="overlay-guide is-horizontal" style={{ top: `${pointer.y}px` }} />
          <div class="overlay-guide is-vertical" style={{ left: `${pointer.x}px` }} />
        </>
      )}
    </>
  );
}

/** The size of the selection beside it, or the reading in progress. */
export function Readout({ selection, view, working }: { selection: Rect; view: ViewSize; working: boolean }) {
  const placement = readoutPlacement(selection, view);
  if (!placement || !(selection.w > 0 || working)) return null;
  return (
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
}

export function Hint({ note, mode, os, faded }: { note?: string; mode: CaptureMode; os?: string; faded: boolean }) {
  return (
    <div class={faded ? "overlay-pill overlay-hint is-faded" : "overlay-pill overlay-hint"}>
      <span>
        {note ?? (mode === "collect" ? "Drag over an area to add it to the session" : "Drag over the text you want")}
      </span>
      <span class="overlay-hint-separator" aria-hidden="true" />
      <KeyCaps accelerator="Escape" os={os} variant="on-accent" />
      <span> cancel</span>
    </div>
  );
}

function CloseButton({ label }: { label: string }) {
  return (
    <button type="button" class="button" onClick={closeOverlay}>
      {label}
    </button>
  );
}

/** Linux desktops ask before a program's first screenshot and remember the answer. */
export const ASKING_SENTENCE =
  "The first capture needs your permission to see the screen. Choose Allow in your desktop's dialog and the capture goes on.";
export const LINUX_DENIED_SENTENCE =
  "Your desktop didn't let Lumiscribe see the screen. If you chose Deny when it asked, it keeps that answer: allow screenshots for Lumiscribe in the desktop's privacy settings, then try again.";

function stateView(phase: OverlayPhase, onRetry: () => void, os: string | undefined) {
  switch (phase.name) {
    case "asking":
      return (
        <StateView
          role="alert"
          icon="shield"
          headline="Your desktop is asking"
          sentence={ASKING_SENTENCE}
          extra={<CloseButton label="Cancel" />}
        />
      );
    case "denied":
      // The Linux card also stands while the OS is not known yet: no other desktop refuses here.
      if (os !== "macos") {
        return (
          <StateView
            role="alert"
            icon="shield"
            headline="Allow Screenshots"
            sentence={LINUX_DENIED_SENTENCE}
            action={{ label: "Try again", onClick: onRetry }}
            extra={<CloseButton label="Not now" />}
          />
        );
      }
      return (
        <StateView
          role="alert"
          icon="shield"
          headline="Allow Screen Recording"
          sentence="macOS asks before any app can read the screen. Turn on Lumiscribe in System Settings, then try again. What you capture stays on this Mac."
          action={{
            label: "Open System Settings",
            onClick: () => nativeBridge.openScreenSettings().catch((error: unknown) => reportError(error)),
          }}
          extra={<CloseButton label="Not now" />}
        />
      );
    case "error":
      return (
        <StateView
          role="alert"
          icon="alert"
          headline={phase.headline}
          sentence={phase.sentence}
          action={{ label: "Try again", onClick: onRetry }}
          extra={<CloseButton label="Close" />}
        />
      );
    default:
      return null;
  }
}

/** The dimmed screen with a card, in the states where nothing can be selected; nothing in the others. */
export function StateCard({ phase, onRetry, os }: { phase: OverlayPhase; onRetry: () => void; os?: string }) {
  const view = stateView(phase, onRetry, os);
  if (!view) return null;
  return (
    <>
      <div class="overlay-dim" />
      <div class="overlay-card card">{view}</div>
    </>
  );
}
