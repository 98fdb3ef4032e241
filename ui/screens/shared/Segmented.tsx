// A row of mutually exclusive buttons with a sliding thumb under the chosen one. Only the chosen button is in the tab
// order; Left and Right move the choice with wrap-around.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { stepChoice } from "./choice";

export interface SegmentedOption<T extends string> {
  value: T;
  label: string;
}

export interface SegmentedProps<T extends string> {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label: string;
  /** A tab list instead of a radio group. */
  tabs?: boolean;
  /** Options stretch to the full width. */
  full?: boolean;
  /** Id of the tab panel the tabs control (tab mode). */
  controls?: string;
}

interface Thumb {
  left: number;
  width: number;
}

export function Segmented<T extends string>({
  options,
  value,
  onChange,
  label,
  tabs,
  full,
  controls,
}: SegmentedProps<T>) {
  const row = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState<Thumb | null>(null);

  useLayoutEffect(() => {
    const chosen = row.current?.querySelector<HTMLElement>('[data-chosen="true"]');
    setThumb(chosen ? { left: chosen.offsetLeft, width: chosen.offsetWidth } : null);
  }, [value, options.length]);

  const onKeyDown = (event: KeyboardEvent) => {
    const next = stepChoice(
      options.map((option) => option.value),
      value,
      event.key,
    );
    if (next === null) return;
    event.preventDefault();
    onChange(next);
    requestAnimationFrame(() => {
      row.current?.querySelector<HTMLElement>(`[data-value="${CSS.escape(next)}"]`)?.focus();
    });
  };

  return (
    <div
      ref={row}
      class={full ? "segmented is-full" : "segmented"}
      role={tabs ? "tablist" : "radiogroup"}
      aria-label={label}
      onKeyDown={onKeyDown}
    >
      {thumb && (
        <span
          class="segmented-thumb"
          aria-hidden="true"
          style={{ transform: `translateX(${thumb.left}px)`, width: `${thumb.width}px` }}
        />
      )}
      {options.map((option) => {
        const chosen = option.value === value;
        return (
          <button
            key={option.value}
            type="button"
            class="segmented-option"
            role={tabs ? "tab" : "radio"}
            aria-selected={tabs ? (chosen ? "true" : "false") : undefined}
            aria-checked={tabs ? undefined : chosen ? "true" : "false"}
            aria-controls={tabs ? controls : undefined}
            tabIndex={chosen ? 0 : -1}
            data-value={option.value}
            data-chosen={chosen ? "true" : "false"}
            onClick={() => {
              if (!chosen) onChange(option.value);
            }}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
