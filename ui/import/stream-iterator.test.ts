import { describe, expect, it } from "vitest";
import { installStreamIterator } from "./stream-iterator";

interface Stream<T> extends ReadableStream<T>, AsyncIterable<T> {
  values(options?: { preventCancel?: boolean }): AsyncIterableIterator<T>;
}

/** A ReadableStream class without the async iterator, as WebKitGTK has it, with the iterator installed. */
function stream<T>(source: UnderlyingDefaultSource<T>): Stream<T> {
  class WebKitStream<C> extends ReadableStream<C> {}
  for (const key of [Symbol.asyncIterator, "values"]) {
    Object.defineProperty(WebKitStream.prototype, key, { value: undefined, configurable: true });
  }
  installStreamIterator({ ReadableStream: WebKitStream });
  return new WebKitStream(source) as unknown as Stream<T>;
}

describe("installStreamIterator", () => {
  it("lets for await read every chunk and release the stream", async () => {
    const numbers = stream<number>({
      start(controller) {
        [1, 2, 3].forEach((n) => controller.enqueue(n));
        controller.close();
      },
    });
    const seen: number[] = [];
    for await (const chunk of numbers) seen.push(chunk);
    expect(seen).toEqual([1, 2, 3]);
    expect(numbers.locked).toBe(false);
  });

  it("cancels the stream when the loop is left early, unless asked not to", async () => {
    const cancelled: unknown[] = [];
    const endless = () =>
      stream<number>({
        pull: (controller) => controller.enqueue(1),
        cancel: () => void cancelled.push("cancelled"),
      });
    const first = endless();
    for await (const _ of first) break;
    expect(cancelled).toHaveLength(1);
    expect(first.locked).toBe(false);

    const second = endless();
    const iterator = second.values({ preventCancel: true });
    await iterator.next();
    await iterator.return?.();
    expect(cancelled).toHaveLength(1);
    expect(second.locked).toBe(false);
  });

  it("passes a stream's error to the loop", async () => {
    const failing = stream<number>({ pull: (controller) => controller.error(new Error("inflate failed")) });
    await expect(async () => {
      for await (const _ of failing) void _;
    }).rejects.toThrow("inflate failed");
    expect(failing.locked).toBe(false);
  });

  it("leaves a native iterator alone", () => {
    const prototype = ReadableStream.prototype as unknown as Record<symbol, unknown>;
    const native = prototype[Symbol.asyncIterator];
    installStreamIterator();
    expect(prototype[Symbol.asyncIterator]).toBe(native);
  });
});
