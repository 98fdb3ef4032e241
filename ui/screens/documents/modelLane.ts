// The documents window hands model work to the on-device model from two places: the import's chunks and the
// cleaning of the document. A stopped import or cleaning cannot take back the request it has already sent, and a new
// one must not start a second model process beside it, so every request of the window goes through one lane.

import type { ModelRunner } from "../../structure/model";

export interface ModelLane {
  /**
   * A runner whose requests wait for every earlier request of the lane to settle. A request still waiting when
   * `signal` is set is not sent; it fails with `stopped()`.
   */
  runner(signal?: AbortSignal, stopped?: () => Error): ModelRunner;
}

export function modelLane(run: ModelRunner): ModelLane {
  let last: Promise<unknown> = Promise.resolve();
  return {
    runner:
      (signal, stopped = () => new Error("Stopped")) =>
      (prompt, schema, args) => {
        const job = last.then(() => {
          if (signal?.aborted) throw stopped();
          return run(prompt, schema, args);
        });
        last = job.catch(() => undefined);
        return job;
      },
  };
}
