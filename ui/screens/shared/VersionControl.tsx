// The Version control ("Cleaned" or "Original") and the bar that adds what the cleaning changed.

import "../../styles/cleaners.css";
import { cleaningSummary } from "../../clean/summary";
import type { CleaningReport, PartsVersion } from "../../store/captures";
import { Segmented } from "./Segmented";

const VERSION_OPTIONS = [
  { value: "cleaned" as const, label: "Cleaned" },
  { value: "original" as const, label: "Original" },
];

export interface VersionControlProps {
  value: PartsVersion;
  onChange: (version: PartsVersion) => void;
}

export function VersionControl({ value, onChange }: VersionControlProps) {
  return <Segmented options={VERSION_OPTIONS} value={value} onChange={onChange} label="Version" />;
}

export interface VersionBarProps extends VersionControlProps {
  /** The report of the cleaned version; without one only the control is shown. */
  report?: CleaningReport | null;
}

/** The Version control and, beside it, what the cleaning changed (also as tooltip, since it may be cut short). */
export function VersionBar({ value, onChange, report }: VersionBarProps) {
  const summary = cleaningSummary(report);
  return (
    <div class="version-bar">
      <VersionControl value={value} onChange={onChange} />
      {summary && (
        <span class="version-summary" title={summary}>
          {summary}
        </span>
      )}
    </div>
  );
}
