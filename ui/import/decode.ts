// Turning file bytes into text: the plain-text kinds (byte-order marks,
// UTF-8 with a Windows-1252 fallback) and RTF (one character per byte; the
// RTF scanner decodes the document's own code page itself).

import { DocumentError } from "./errors";

const ZERO_SAMPLE = 8192;

function notText(): DocumentError {
  return new DocumentError(
    "unsupported",
    "This file isn't text. Lumiscribe reads plain text, Markdown, RTF, PDF, Word and PowerPoint.",
  );
}

/** Text of a Markdown or plain-text file. */
export function decodeText(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder("utf-16le").decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder("utf-16be").decode(bytes.subarray(2));
  const sample = bytes.subarray(0, ZERO_SAMPLE);
  let zeros = 0;
  for (const byte of sample) if (byte === 0) zeros++;
  if (zeros * 100 > sample.length) throw notText();
  try {
    // The decoder removes a leading UTF-8 byte-order mark.
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return decodeWindows1252(bytes);
  }
}

// What Windows-1252 puts at 0x80-0x9F; the five unassigned bytes stay as they are.
const CP1252_HIGH =
  "\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f" +
  "\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";

/**
 * Windows-1252, decoded here rather than by TextDecoder: some runtimes' decoders
 * treat that label as ISO-8859-1 and lose the quotes, dashes and euro sign.
 */
export function decodeWindows1252(bytes: Uint8Array): string {
  return decodeLatin1(bytes).replace(/[\x80-\x9f]/g, (char) => CP1252_HIGH[char.charCodeAt(0) - 0x80]);
}

/**
 * One character per byte. The platform's "latin1" decoder is Windows-1252
 * under another name, which would turn 0x80-0x9F into other characters.
 */
export function decodeLatin1(bytes: Uint8Array): string {
  const chunk = 0x8000;
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += chunk) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + chunk) as unknown as number[]));
  }
  return parts.join("");
}
