// The documents window's views below its header: the drop target, the import at work, and the read document.

import { captureTitle, type Capture } from "../../store/captures";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { ProgressBar } from "../shared/ProgressBar";
import { ResultView } from "../shared/ResultParts";
import { Spinner } from "../shared/Spinner";
import type { CaptureResult } from "../shared/useCaptureResult";
import type { Cleaning } from "../shared/useCleaning";
import { documentLine, fileSizeText, kindsLine, workingView, type DocumentRefinement, type Step } from "./documents";
import type { DocumentsView } from "./useDocuments";

const CHOOSE_ACCELERATOR = "CommandOrControl+O";
const CLEANING_NOTE = "Nothing is copied until it's done.";

/** Three sheets of paper, fanned. */
function SheetsPicture() {
  return (
    <svg class="drop-picture" width="72" height="64" viewBox="0 0 72 64" aria-hidden="true" focusable="false">
      <rect class="sheet-back" x="12" y="6" width="36" height="46" rx="4" transform="rotate(-8 30 29)" />
      <rect class="sheet-middle" x="22" y="8" width="36" height="46" rx="4" transform="rotate(6 40 31)" />
      <rect class="sheet-front" x="18" y="12" width="36" height="46" rx="4" />
      <path class="sheet-lines" d="M25 24h22M25 31h22M25 38h15" />
    </svg>
  );
}

export interface DropTargetProps {
  over: boolean;
  os: string | undefined;
  onChoose: () => void;
}

export function DropTarget({ over, os, onChoose }: DropTargetProps) {
  return (
    <div class="documents-idle">
      <button type="button" class="drop-target" onClick={onChoose}>
        <SheetsPicture />
        <span class="drop-title">{over ? "Let go to read it" : "Drop a document"}</span>
        <span class="drop-kinds">{kindsLine()}</span>
        <span class="button drop-choose">
          Choose a file <KeyCaps accelerator={CHOOSE_ACCELERATOR} os={os} variant="ghost" />
        </span>
      </button>
      <p class="documents-note">Read on this device, page by page. Long files take a minute or two.</p>
    </div>
  );
}

const MARK_SPOKEN: Record<Step["mark"], string> = { done: " (done)", now: " (in progress)", next: "" };

function StepRow({ step }: { step: Step }) {
  return (
    <li class="import-step" data-mark={step.mark} aria-current={step.mark === "now" ? "step" : undefined}>
      <span class="step-mark">
        {step.mark === "done" ? <Icon name="check" /> : step.mark === "now" ? <Spinner /> : <span class="step-dot" />}
      </span>
      <span class="step-text">
        <span class="step-label">
          {step.label}
          <span class="visually-hidden">{MARK_SPOKEN[step.mark]}</span>
        </span>
        {step.detail !== null && <span class="step-detail">{step.detail}</span>}
      </span>
    </li>
  );
}

export function WorkingCard({
  view,
  onStop,
}: {
  view: Extract<DocumentsView, { state: "working" }>;
  onStop: () => void;
}) {
  const shown = workingView(view.progress);
  return (
    <div class="documents-working">
      <div class="file-card">
        <Icon name="file" size={20} />
        <div class="file-text">
          <p class="file-name" title={view.name}>
            {view.name}
          </p>
          <p class="file-size">{fileSizeText(view.size)}</p>
        </div>
      </div>
      <ol class="import-steps" aria-live="polite">
        {shown.steps.map((step) => (
          <StepRow key={step.label} step={step} />
        ))}
      </ol>
      <ProgressBar value={shown.bar} label="Reading the document" />
      {shown.ocrNote && <p class="ocr-note">{shown.ocrNote}</p>}
      <button type="button" class="button documents-stop" onClick={onStop}>
        Stop
      </button>
    </div>
  );
}

export interface ReadDocumentProps {
  capture: Capture;
  cleaning: Cleaning;
  result: CaptureResult;
  os: string | undefined;
  refinement: DocumentRefinement;
  onSetUp: () => void;
}

export function ReadDocument({ capture, cleaning, result, os, refinement, onSetUp }: ReadDocumentProps) {
  return (
    <ResultView
      title={capture.sourceName ?? captureTitle(capture)}
      meta={documentLine(capture)}
      refinement={refinement}
      refined="documents"
      onSetUp={onSetUp}
      cleaning={cleaning}
      result={result}
      cleaningNote={CLEANING_NOTE}
      os={os}
      previewId="documents-preview"
    />
  );
}
