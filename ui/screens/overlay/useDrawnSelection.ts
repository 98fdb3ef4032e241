// Until the page's own frames are out, the native side draws the dim and the dragged rectangle over the frozen screen
// itself, so a drag shows the moment it starts. After each frame that changes what the page shows, the page says
// which selection that frame holds; the native drawing gives way once the two agree, and the page stops saying.

import { useEffect, useRef } from "preact/hooks";
import type { Rect } from "../../native/bridge";
import { windowDrawn } from "../../native/shell";
import { afterFirstVisibleFrame } from "../shared/useShownWhenDrawn";

export function useDrawnSelection(selection: Rect | null, card: boolean): void {
  const settled = useRef(false);
  const key = card ? "card" : selection ? `${selection.x},${selection.y},${selection.w},${selection.h}` : "none";
  useEffect(() => {
    if (settled.current) return;
    let current = true;
    afterFirstVisibleFrame(() => {
      // A later frame says it instead.
      if (!current || settled.current) return;
      windowDrawn(card ? null : selection, card).then(
        (done) => {
          if (done) settled.current = true;
        },
        () => {
          // Without an answer the native side gives way on its own after a moment.
          settled.current = true;
        },
      );
    });
    return () => {
      current = false;
    };
  }, [key]);
}
