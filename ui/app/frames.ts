// When effects run. Preact runs them after the next frame, or after 35 ms when no frame comes. A hidden page (a
// window made ahead of time, or one that shows itself only once its page has drawn) gets no frames, and its timers
// are throttled to a second or more, so each render would wait that long before its effects load anything; such a
// page runs them from a message task instead, which is not throttled.

import { options } from "preact";

const NO_FRAME_AFTER_MS = 35;

function soon(callback: () => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    callback();
  };
  channel.port2.postMessage(null);
}

export function runEffectsWithoutWaitingWhenHidden(): void {
  options.requestAnimationFrame = (callback: () => void) => {
    if (document.visibilityState === "hidden") {
      soon(callback);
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
