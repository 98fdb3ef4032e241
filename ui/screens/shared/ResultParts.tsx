// What a window that shows one capture (result panel, documents) draws under its header: the title with its meta
// line and refinement note, the versions, the format tabs, the running cleaning, a failed cleaning or the preview, and
// the copy button with its "Copied" flash.

import "../../styles/result.css";
import { useMemo } from "preact/hooks";
import { renderParts } from "../../render/render";
import { partsOf } from "../../store/captures";
import type { Refinement } from "../../store/settings";
import { CleaningFailedView, CleaningProgressView } from "./CleaningViews";
import { FORMAT_INFO } from "./formats";
import { Icon } from "./Icon";
import { COPY_ACCELERATOR } from "./accelerator";
import { KeyCaps } from "./KeyCaps";
import { FormatTabs } from "./FormatTabs";
import { Preview } from "./Preview";
import { refinementNote } from "./resultStatus";
import { Spinner } from "./Spinner";
import type { CaptureResult } from "./useCaptureResult";
import type { Cleaning } from "./useCleaning";
import { VersionBar } from "./VersionControl";

interface ResultBodyProps {
  cleaning: Cleaning;
  result: CaptureResult;
  /** The sentence under a running cleaning's bar. */
  cleaningNote: string;
}

function ResultBody({ cleaning, result, cleaningNote }: ResultBodyProps) {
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

interface CopyButtonProps {
  result: CaptureResult;
  os: string | undefined;
  /** A word before the format's name, such as "refined" when the copy offered differs from the one made. */
  qualifier?: string;
}

function CopyButton({ result, os, qualifier }: CopyButtonProps) {
  return (
    <button
      type="button"
      class="button button-primary result-copy"
      disabled={!result.canCopy}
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

export interface ResultViewProps {
  title: string;
  meta: string;
  /** Where the model's refinement stands, null when there is none. */
  refinement: Refinement | null;
  /** What the window shows, as the note about a missing model names it. */
  refined: "captures" | "documents";
  onSetUp: () => void;
  cleaning: Cleaning;
  result: CaptureResult;
  cleaningNote: string;
  os: string | undefined;
  qualifier?: string;
  /** The id of the preview, which the format tabs control. */
  previewId: string;
}

export function ResultView(props: ResultViewProps) {
  const { title, meta, refinement, cleaning, result, os } = props;
  const note = refinementNote(refinement, props.refined);
  const { capture, format } = result;
  return (
    <>
      <div class="result-title" data-drag-region>
        <h1 title={title}>{title}</h1>
        <p class="result-meta">{meta}</p>
        {note !== null && (
          <p class="result-refine" data-refine={refinement ?? undefined} aria-live="polite">
            {refinement === "refining" && <Spinner />}
            <span>{note}</span>
            {refinement === "no-model" && (
              <button type="button" class="button button-quiet" onClick={props.onSetUp}>
                Set it up
              </button>
            )}
          </p>
        )}
      </div>
      {capture?.cleaned && !cleaning.cleaning && (
        <div class="result-version">
          <VersionBar value={result.version} onChange={result.setVersion} report={capture.cleaned.report} />
        </div>
      )}
      <div class="result-tabs">
        <FormatTabs value={format} onChange={result.setFormat} controls={props.previewId} />
      </div>
      <div id={props.previewId} class="result-body" role="tabpanel" aria-label={`${FORMAT_INFO[format].name} preview`}>
        <ResultBody cleaning={cleaning} result={result} cleaningNote={props.cleaningNote} />
      </div>
      <footer class="result-footer">
        <CopyButton result={result} os={os} qualifier={props.qualifier} />
      </footer>
    </>
  );
}
