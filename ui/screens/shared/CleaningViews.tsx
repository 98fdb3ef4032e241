// What a window that cleans shows: the status chip, the running cleaning with Stop, and a failed cleaning.

import "../../styles/cleaners.css";
import { Icon } from "./Icon";
import { ProgressBar } from "./ProgressBar";
import type { ResultStatus } from "./resultStatus";
import { Spinner } from "./Spinner";
import { StateView } from "./StateView";
import type { CleaningProgress } from "./useCleaning";

export interface StatusChipProps {
  /** Work in progress ("Cleaning", "Reading"): shown with a spinner, before any status. */
  busy?: string | null;
  status: ResultStatus | null;
  /** Shown when nothing else is. */
  idle: string;
}

export function StatusChip({ busy, status, idle }: StatusChipProps) {
  const tone = busy ? null : status?.tone;
  const text = busy || status?.text || idle;
  return (
    <div class={tone ? `status-chip tone-${tone}` : "status-chip"} role="status">
      {busy ? <Spinner /> : status ? <Icon name={status.tone === "ok" ? "check" : "alert"} /> : null}
      {/* A narrow window cuts the text short; the tooltip keeps all of it. */}
      <span title={text}>{text}</span>
    </div>
  );
}

export interface CleaningProgressViewProps {
  progress: CleaningProgress;
  /** The sentence under the bar, for example that nothing is copied before the end. */
  note?: string;
  onStop: () => void;
}

export function CleaningProgressView({ progress, note, onStop }: CleaningProgressViewProps) {
  return (
    <div class="cleaning-progress">
      <p class="cleaning-line" aria-live="polite">
        <Spinner />
        <span>{progress.line}</span>
      </p>
      <ProgressBar value={progress.value} label="Cleaning" />
      {note && <p class="cleaning-note">{note}</p>}
      <button type="button" class="button" onClick={onStop}>
        Stop
      </button>
    </div>
  );
}

export interface CleaningFailedViewProps {
  /** The failure text; it ends with "Nothing was copied.". */
  message: string;
  onRetry: () => void;
  onCopyOriginal: () => void;
}

export function CleaningFailedView({ message, onRetry, onCopyOriginal }: CleaningFailedViewProps) {
  return (
    <StateView
      role="alert"
      headline="Couldn't clean this"
      sentence={message}
      action={{ label: "Try again", onClick: onRetry }}
      extra={
        <button type="button" class="button" onClick={onCopyOriginal}>
          Copy the original
        </button>
      }
    />
  );
}
