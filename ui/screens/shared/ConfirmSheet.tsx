// A modal confirmation. Escape is taken before any other key handler of the window, and screens with window-wide
// keys ask `sheetIsOpen()` so a key meant for the sheet never reaches them.

import { useId, useLayoutEffect, useRef } from "preact/hooks";

let openSheets = 0;

export function sheetIsOpen(): boolean {
  return openSheets > 0;
}

export interface ConfirmSheetProps {
  title: string;
  body: string;
  confirmLabel: string;
  cancelLabel?: string;
  danger?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmSheet({
  title,
  body,
  confirmLabel,
  cancelLabel = "Cancel",
  danger,
  onConfirm,
  onCancel,
}: ConfirmSheetProps) {
  const cancelButton = useRef<HTMLButtonElement>(null);
  const sheet = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const bodyId = useId();
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  // A layout effect: the sheet listens and holds the focus from the moment it is on screen, so an Escape pressed
  // right away is never lost to a handler behind it.
  useLayoutEffect(() => {
    openSheets++;
    cancelButton.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      cancel.current();
    };
    // Capture phase on the window runs before every bubbling and target handler of the page.
    window.addEventListener("keydown", onKey, true);
    return () => {
      openSheets--;
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);

  return (
    <div
      class="sheet-scrim"
      onMouseDown={(event) => {
        if (sheet.current && !sheet.current.contains(event.target as Node)) onCancel();
      }}
    >
      <div
        ref={sheet}
        class="sheet"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={bodyId}
      >
        <h2 id={titleId} class="sheet-title">
          {title}
        </h2>
        <p id={bodyId} class="sheet-body">
          {body}
        </p>
        <div class="sheet-actions">
          <button ref={cancelButton} type="button" class="button" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button type="button" class={danger ? "button button-danger" : "button button-primary"} onClick={onConfirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
