// WebKitGTK's ReadableStream cannot be walked with `for await`, and pdf.js
// walks its streams that way (text content on the page's side, decompression in
// its worker). Installed in both before pdf.js loads; a no-op where the engine
// has the iterator already.

interface StreamScope {
  ReadableStream?: { prototype: object };
}

async function* readAll<T>(stream: ReadableStream<T>, preventCancel: boolean): AsyncGenerator<T, undefined, undefined> {
  const reader = stream.getReader();
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        finished = true;
        return undefined;
      }
      yield value;
    }
  } catch (error) {
    finished = true;
    throw error;
  } finally {
    // Leaving the loop early (break, return, a throw in its body) cancels the
    // stream, as the standard iterator does.
    if (!finished && !preventCancel) await reader.cancel();
    reader.releaseLock();
  }
}

/** Gives ReadableStream the standard async iterator when the engine lacks it. */
export function installStreamIterator(scope: StreamScope = globalThis as StreamScope): void {
  const prototype = scope.ReadableStream?.prototype as Record<symbol | string, unknown> | undefined;
  if (!prototype || typeof prototype[Symbol.asyncIterator] === "function") return;
  function values<T>(this: ReadableStream<T>, options?: { preventCancel?: boolean }) {
    return readAll(this, options?.preventCancel === true);
  }
  Object.defineProperty(prototype, Symbol.asyncIterator, { value: values, writable: true, configurable: true });
  if (typeof prototype.values !== "function") {
    Object.defineProperty(prototype, "values", { value: values, writable: true, configurable: true });
  }
}
