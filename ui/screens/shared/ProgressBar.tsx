export interface ProgressBarProps {
  /** 0 to 100; none draws an indeterminate bar. */
  value?: number | null;
  label: string;
}

export function ProgressBar({ value, label }: ProgressBarProps) {
  const known = typeof value === "number" && Number.isFinite(value);
  const clamped = known ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <div
      class={known ? "progress" : "progress is-indeterminate"}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? Math.round(clamped) : undefined}
    >
      <div class="progress-fill" style={known ? { width: `${clamped}%` } : undefined} />
    </div>
  );
}
