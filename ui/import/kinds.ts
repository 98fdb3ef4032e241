// Which kind of document a file is: from its content first, its name second.

import type { DocumentKind } from "./document";
import { DocumentError, fileTooLarge, MAX_FILE_BYTES } from "./errors";
import { zipEntryNames } from "./zip";

export interface KindInfo {
  kind: DocumentKind;
  label: string;
  extensions: readonly string[];
}

/** The kinds in the order messages and the file chooser use. */
export const KINDS: readonly KindInfo[] = [
  { kind: "pdf", label: "PDF", extensions: ["pdf"] },
  { kind: "docx", label: "Word", extensions: ["docx"] },
  { kind: "pptx", label: "PowerPoint", extensions: ["pptx"] },
  { kind: "md", label: "Markdown", extensions: ["md", "markdown"] },
  { kind: "txt", label: "Plain text", extensions: ["txt", "text"] },
  { kind: "rtf", label: "Rich text", extensions: ["rtf"] },
];

/** The file chooser's accept list: ".pdf,.docx,...". */
export const ACCEPTED_EXTENSIONS = KINDS.flatMap((info) => info.extensions.map((ext) => "." + ext)).join(",");

/** The part after the last "." in lower case; a name without one is its own extension. */
export function extensionOf(name: string): string {
  return name.slice(name.lastIndexOf(".") + 1).toLowerCase();
}

/** True when the first 1024 bytes hold the PDF signature anywhere. */
export function hasPdfSignature(bytes: Uint8Array): boolean {
  const head = bytes.subarray(0, 1024);
  for (let i = 0; i + 5 <= head.length; i++) {
    // "%PDF-"
    if (
      head[i] === 0x25 &&
      head[i + 1] === 0x50 &&
      head[i + 2] === 0x44 &&
      head[i + 3] === 0x46 &&
      head[i + 4] === 0x2d
    )
      return true;
  }
  return false;
}

function startsWith(bytes: Uint8Array, signature: readonly number[]): boolean {
  return signature.every((byte, i) => bytes[i] === byte);
}

const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0];
const ZIP = [0x50, 0x4b, 0x03, 0x04];
const RTF = [0x7b, 0x5c, 0x72, 0x74, 0x66];

/**
 * The kind of a file, or a DocumentError. `entryNames` are the zip entries;
 * they are read here when not given and the file is a zip package.
 */
export function detectKind(name: string, bytes: Uint8Array, entryNames?: readonly string[]): DocumentKind {
  const extension = extensionOf(name);
  if (bytes.length === 0) throw new DocumentError("empty", "This file is empty.");
  if (bytes.length > MAX_FILE_BYTES) throw fileTooLarge(bytes.length);
  if (hasPdfSignature(bytes)) return "pdf";
  if (startsWith(bytes, COMPOUND_FILE)) {
    const target = extension === "ppt" || extension === "pps" ? "PowerPoint (.pptx)" : "Word (.docx)";
    throw new DocumentError(
      "legacy_format",
      `This is an older Office file. Open it and save it as ${target}, then drop it again.`,
    );
  }
  if (startsWith(bytes, ZIP)) {
    const entries = entryNames ?? zipEntryNames(bytes);
    if (entries.includes("word/document.xml") || extension === "docx") return "docx";
    if (entries.includes("ppt/presentation.xml") || extension === "pptx") return "pptx";
    throw new DocumentError("unsupported", "This is a ZIP file but not a Word or PowerPoint document.");
  }
  if (startsWith(bytes, RTF)) return "rtf";
  for (const kind of ["md", "txt"] as const) {
    if (KINDS.find((info) => info.kind === kind)?.extensions.includes(extension)) return kind;
  }
  throw new DocumentError(
    "unsupported",
    `Lumiscribe reads ${KINDS.map((info) => info.label).join(", ")} files. This one isn't one of those.`,
  );
}
