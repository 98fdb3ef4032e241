import { useLayoutEffect, useRef } from "preact/hooks";
import { windowPainted, windowReady } from "../../native/shell";

/** Runs `done` once the page is visible and a frame of it has been painted. */
export function afterFirstVisibleFrame(done: () => void): void {
  const paint = () => requestAnimationFrame(() => requestAnimationFrame(done));
  if (document.visibilityState === "visible") {
    paint();
    return;
  }
  const onVisible = () => {
    if (document.visibilityState !== "visible") return;
    document.removeEventListener("visibilitychange", onVisible);
    paint();
  };
  document.addEventListener("visibilitychange", onVisible);
}

/**
 * Tells the native side, once `drawn` turns true, that the screen the window should first be seen with is in the
 * page (runs before the frame is painted, which a window still hidden never gets), and then that the page's own
 * frame is on the screen, so the native picture shown meanwhile can go.
 */
export function useShownWhenDrawn(drawn: boolean): void {
  const said = useRef(false);
  useLayoutEffect(() => {
    if (!drawn || said.current) return;
    said.current = true;
    windowReady()
      .then(() => afterFirstVisibleFrame(() => void windowPainted().catch(() => {})))
      .catch(() => {
        // Outside the app nothing waits for it.
      });
  }, [drawn]);
}
