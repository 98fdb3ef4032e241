// Copying: render the chosen captures in one format and hand the result to the clipboard. A refusal by the clipboard
// is an outcome the screens show, not an exception.

import { partsOf, type Capture, type PartsVersion } from "../store/captures";
import { clipboardService } from "../native/clipboard";
import { rejectionText } from "../native/ipc";
import { renderParts, type Format } from "../render/render";

export type CopyResult =
  { copied: true; format: Format; words: number } | { copied: false; reason: "clipboard"; message: string };

export async function copyCaptures(
  captures: readonly Capture[],
  format: Format,
  version: PartsVersion = "cleaned",
): Promise<CopyResult> {
  const parts = captures.flatMap((capture) => partsOf(capture, version));
  const rendering = renderParts(parts, format);
  const clipboard = clipboardService();
  try {
    if (rendering.html !== undefined) await clipboard.writeHtml(rendering.html, rendering.text);
    else await clipboard.writeText(rendering.text);
  } catch (error) {
    return { copied: false, reason: "clipboard", message: `The clipboard refused the copy: ${rejectionText(error)}` };
  }
  const words = parts.reduce((sum, part) => sum + part.meta.wordCount, 0);
  return { copied: true, format, words };
}
