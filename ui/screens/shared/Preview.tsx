// How a rendering will paste: rich text as its HTML (built from escaped text by the renderer), everything else as
// preformatted text.

import type { Rendering } from "../../render/render";

export function Preview({ rendering }: { rendering: Rendering }) {
  if (rendering.format === "rich" && rendering.html !== undefined) {
    return <div class="preview preview-rich" dangerouslySetInnerHTML={{ __html: rendering.html }} />;
  }
  return <pre class={`preview preview-text preview-${rendering.format}`}>{rendering.text}</pre>;
}
