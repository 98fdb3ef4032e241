import { useLayoutEffect, useRef } from "preact/hooks";
import { windowReady } from "../../native/shell";

/**
 * Tells the native side, once `drawn` turns true, that the screen the window should first be seen with is in the
 * page. Runs before the frame is painted, which a window still hidden never gets.
 */
export function useShownWhenDrawn(drawn: boolean): void {
  const said = useRef(false);
  useLayoutEffect(() => {
    if (!drawn || said.current) return;
    said.current = true;
    windowReady().catch(() => {
      // Outside the app nothing waits for it.
    });
  }, [drawn]);
}
