// One cleaning run's link to the model: every request passes one guard (stop signal before sending and after the
// answer), runs strictly one at a time, and is counted for progress.

import { cleanModelOutput, type ModelRequest, type ModelRunner } from "../structure/model";
import type { CleanerId } from "../store/settings";
import { CleanAbortedError, CleanerError, failureText, withNothingCopied } from "./errors";

export interface CleanerProgress {
  /** The cleaner whose working text is shown. */
  cleaner: CleanerId;
  /** Steps finished. */
  done: number;
  /** Steps expected; never less than `done`. */
  total: number;
}

export interface CleanOptions {
  /** The model runner; the page passes the native run_llama bridge. */
  run: ModelRunner;
  onProgress?: (progress: CleanerProgress) => void;
  /** Stops the cleaning at the next request boundary. */
  signal?: AbortSignal;
}

/** Sends one request and answers the model's raw output. */
export type Ask = (request: ModelRequest) => Promise<string>;

/** Progress bookkeeping handed to the phases. */
export interface Steps {
  /** More requests became necessary than were expected. */
  grow(count: number): void;
  /** One expected step has finished. */
  done(): void;
}

/** Parses a model answer after trimming it and cutting the end marker off. */
export function parseModelJson(text: string): unknown {
  try {
    return JSON.parse(cleanModelOutput(text));
  } catch (error) {
    throw new Error(`The model's answer was not valid JSON: ${failureText(error)}`);
  }
}

export class CleaningSession implements Steps {
  cleaner: CleanerId;
  private expected: number;
  private finished = 0;

  constructor(
    private readonly options: CleanOptions,
    cleaner: CleanerId,
    expected: number,
  ) {
    this.cleaner = cleaner;
    this.expected = expected;
  }

  readonly ask: Ask = async (request) => {
    this.checkStopped();
    let answer: string;
    try {
      answer = await this.options.run(request.prompt, request.schema, request.args);
    } catch (error) {
      this.checkStopped();
      // A failed or timed-out run is not retried: its own words end the cleaning.
      throw new CleanerError(this.cleaner, withNothingCopied(failureText(error)), { cause: error });
    }
    // The answer of a request that was already running when the user stopped is dropped.
    this.checkStopped();
    return answer;
  };

  checkStopped(): void {
    if (this.options.signal?.aborted) throw new CleanAbortedError();
  }

  grow(count: number): void {
    this.expected += count;
  }

  done(): void {
    this.finished += 1;
  }

  /** Sends a progress report, switching the shown cleaner when one is given. */
  report(cleaner?: CleanerId): void {
    if (cleaner !== undefined) this.cleaner = cleaner;
    this.options.onProgress?.({
      cleaner: this.cleaner,
      done: this.finished,
      total: Math.max(this.expected, this.finished),
    });
  }

  /** Marks one step finished and reports it. */
  step(): void {
    this.done();
    this.report();
  }
}

type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** An object schema in the key order every request uses: type, properties, required. */
export function objectSchema(properties: Record<string, object>): object {
  return { type: "object", properties, required: Object.keys(properties) };
}

export function idSchema(ids: readonly number[]): object {
  return { type: "integer", enum: [...ids] };
}

/** The passage ids of a batch, for the id enum of a request. */
export function idsOf(batch: readonly { id: number }[]): number[] {
  return batch.map((passage) => passage.id);
}
