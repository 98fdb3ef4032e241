// Tesseract on a page image, as a recogniser for tests: what it reads back
// proves the image holds the page's text. Boxes are not needed here.

import { spawnSync } from "node:child_process";
import type { OcrLine } from "../../structure/input";

export function tesseractLines(png: Uint8Array): OcrLine[] {
  const run = spawnSync("tesseract", ["stdin", "stdout"], {
    input: png,
    env: { ...process.env, OMP_THREAD_LIMIT: "1" },
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`tesseract failed: ${run.stderr}`);
  return run.stdout
    .split("\n")
    .filter((text) => text.trim() !== "")
    .map((text, i) => ({ text, box: { x: 0, y: i / 100, w: 1, h: 0.01 }, confidence: 0.9 }));
}
