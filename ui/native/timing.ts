// Moments the latency benchmark measures from outside. The console reaches the program's output
// only when it runs with LUMISCRIBE_WEB_CONSOLE set; otherwise the line goes nowhere.

/** Writes "lumiscribe-timing <name> <epoch ms>" to the page's console. */
export function markTiming(name: string): void {
  console.debug(`lumiscribe-timing ${name} ${Date.now()}`);
}
