// "Clean" with the number of chosen cleaners, opening a small dialog that chooses them and, where a window offers
// it, applies them. Escape and a press outside close the dialog; Escape never reaches the window's own keys.

import { useEffect, useId, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { CleanerId } from "../../store/settings";
import { CleanerList } from "./CleanerList";
import { Icon } from "./Icon";

export interface CleanButtonProps {
  /** The chosen cleaner ids. */
  value: readonly CleanerId[];
  onChange: (chosen: CleanerId[]) => void;
  /** When given, the dialog ends with a button that closes it and calls this. */
  onApply?: () => void;
  applyLabel?: string;
  disabled?: boolean;
}

export function CleanButton({ value, onChange, onApply, applyLabel = "Clean again", disabled }: CleanButtonProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const dialogId = useId();
  const headingId = useId();

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  };

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  // Listening from the moment the dialog is drawn, in the capture phase of the window, so Escape closes the dialog
  // before a window-wide handler (the panel closes on Escape) sees it.
  useLayoutEffect(() => {
    if (!open) return;
    dialog.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close(true);
    };
    const onPress = (event: MouseEvent) => {
      if (!anchor.current?.contains(event.target as Node)) close(false);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [open]);

  return (
    <div ref={anchor} class="clean-button">
      <button
        ref={trigger}
        type="button"
        class="button clean-trigger"
        aria-haspopup="dialog"
        aria-expanded={open ? "true" : "false"}
        aria-controls={open ? dialogId : undefined}
        disabled={disabled}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Icon name="wand" />
        <span>{value.length > 0 ? `Clean ${value.length}` : "Clean"}</span>
      </button>
      {open && (
        <div ref={dialog} id={dialogId} class="clean-popover" role="dialog" aria-labelledby={headingId} tabIndex={-1}>
          <h2 id={headingId} class="clean-popover-title">
            Clean before copying
          </h2>
          <p class="clean-popover-note">On this device. Rewriting takes a little longer.</p>
          <CleanerList value={value} onChange={onChange} />
          {onApply && (
            <button
              type="button"
              class="button button-primary clean-apply"
              onClick={() => {
                close(true);
                onApply();
              }}
            >
              {applyLabel}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
