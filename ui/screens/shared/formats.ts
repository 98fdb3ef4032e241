import { FORMATS, type Format } from "../../render/render";

export interface FormatInfo {
  /** Tab label. */
  label: string;
  /** The name used inside sentences ("Copy plain text"). */
  name: string;
  /** One-line hint for the settings screen. */
  hint: string;
}

export const FORMAT_INFO: Record<Format, FormatInfo> = {
  plain: { label: "Plain", name: "plain text", hint: "Pastes anywhere" },
  rich: { label: "Rich", name: "rich text", hint: "Headings and tables for Docs, Word, Mail and Notion" },
  markdown: { label: "Markdown", name: "Markdown", hint: "For notes, issues and READMEs" },
  visual: { label: "Visual", name: "Visual", hint: "Keeps columns lined up in monospace" },
};

export const FORMAT_OPTIONS = FORMATS.map((value) => ({ value, label: FORMAT_INFO[value].label }));

/** The format a number key 1 to 4 chooses, or null. */
export function formatForDigit(key: string): Format | null {
  const index = "1234".indexOf(key);
  return key.length === 1 && index >= 0 ? FORMATS[index] : null;
}
