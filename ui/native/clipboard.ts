// The clipboard belongs to the native shell: the page only hands it text, or HTML with its plain-text twin.

import { invoke } from "./ipc";

export interface ClipboardService {
  writeText(text: string): Promise<void>;
  writeHtml(html: string, altText: string): Promise<void>;
}

let service: ClipboardService | null = null;

export function clipboardService(): ClipboardService {
  service ??= {
    async writeText(text) {
      await invoke("clipboard:write_text", { text });
    },
    async writeHtml(html, altText) {
      await invoke("clipboard:write_html", { html, altText });
    },
  };
  return service;
}
