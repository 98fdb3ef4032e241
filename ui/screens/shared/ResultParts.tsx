// What a window that shows one capture (result panel, documents) draws under its format tabs: the running cleaning,
// a failed cleaning or the preview, and the copy button with its "Copied" flash.

import { useMemo } from "preact/hooks";
import { renderParts } from "../../render/render";
import { partsOf } from "../../store/captures";
import { CleaningFailedView, CleaningProgressView } from "./CleaningViews";
import { FORMAT_INFO } from "./formats";
import { Icon } from "./Icon";
import { KeyCaps } from "./KeyCaps";
import { Preview } from "./Preview";
import type { CaptureResult } from "./useCaptureResult";
import type { Cleaning } from "./useCleaning";

// The copy keys are Control+C on Linux and Windows and Command+C on macOS.
const COPY_ACCELERATOR = "CommandOrControl+C";

export interface ResultBodyProps {
  cleaning: Cleaning;
  result: CaptureResult;
  /** The sentence under a running cleaning's bar. */
  cleaningNote: string;
}

export function ResultBody({ cleaning, result, cleaningNote }: ResultBodyProps) {
  const { capture, shownVersion, format } = result;
  const rendering = useMemo(
    () => (capture ? renderParts(partsOf(capture, shownVersion), format) : null),
    [capture, shownVersion, format],
  );
  if (cleaning.cleaning) {
    return <CleaningProgressView progress={cleaning.cleaning} note={cleaningNote} onStop={cleaning.stop} />;
  }
  if (cleaning.error !== null) {
    return (
      <CleaningFailedView
        message={cleaning.error}
        onRetry={() => void result.clean({ copy: true })}
        onCopyOriginal={() => void result.copyOriginal()}
      />
    );
  }
  return rendering ? <Preview rendering={rendering} /> : null;
}

export interface CopyButtonProps {
  result: CaptureResult;
  os: string | undefined;
  disabled: boolean;
  class: string;
  /** A word before the format's name, such as "refined" when the copy offered differs from the one made. */
  qualifier?: string;
}

export function CopyButton({ result, os, disabled, class: className, qualifier }: CopyButtonProps) {
  return (
    <button
      type="button"
      class={`button button-primary ${className}`}
      disabled={disabled}
      onClick={() => void result.copy()}
    >
      {result.flash ? (
        <>
          <Icon name="check" />
          <span> Copied</span>
        </>
      ) : (
        <>
          <span>
            Copy {qualifier ? `${qualifier} ` : ""}
            {FORMAT_INFO[result.format].name}
          </span>
          <KeyCaps accelerator={COPY_ACCELERATOR} os={os} variant="on-accent" />
        </>
      )}
    </button>
  );
}
