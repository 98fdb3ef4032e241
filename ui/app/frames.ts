// When effects run. Preact runs them after the next frame, or after 35 ms when no frame comes. A hidden page (a
// window made ahead of time, or one that shows itself only once its page has drawn) gets no frames, so each render
// would wait out that timer before its effects load anything; such a page runs them at once instead.

import { options } from "preact";

const NO_FRAME_AFTER_MS = 35;

export function runEffectsWithoutWaitingWhenHidden(): void {
  options.requestAnimationFrame = (callback: () => void) => {
    if (document.visibilityState === "hidden") {
      setTimeout(callback);
      return;
    }
    let frame = 0;
    const done = () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      setTimeout(callback);
    };
    const timer = setTimeout(done, NO_FRAME_AFTER_MS);
    frame = requestAnimationFrame(done);
  };
}
