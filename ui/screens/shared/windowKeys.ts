// A screen's window-wide keys. They stand aside while a confirmation sheet is open (its keys are its own) and for a
// key that something nearer the focus has already handled.

import { useEffect, useRef } from "preact/hooks";
import { sheetIsOpen } from "./ConfirmSheet";

/** Whether text is selected on the page: Control+C is then the ordinary copy of that selection. */
export function hasTextSelection(): boolean {
  return (window.getSelection()?.toString() ?? "") !== "";
}

/** Listens for the window's keys from mount to unmount; each key goes to the `onKey` of the latest render. */
export function useWindowKeys(onKey: (event: KeyboardEvent) => void): void {
  const latest = useRef(onKey);
  latest.current = onKey;
  useEffect(() => {
    const listener = (event: KeyboardEvent) => {
      if (!sheetIsOpen() && !event.defaultPrevented) latest.current(event);
    };
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}
