// Unexpected failures are handed over here and never waited on. Delivery to a crash-reporting service is not wired
// yet, so they go to the console, where the web view's inspector shows them.

export function reportError(error: unknown, context?: string): void {
  console.warn("[lumiscribe]", context ?? "unexpected failure", error);
}
