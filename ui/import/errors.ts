// The failures a user can cause with a file. Each carries a short code beside
// its message so the documents window can choose a headline without matching
// texts; anything that is not a DocumentError is a program fault.

export type DocumentErrorCode =
  | "empty"
  | "too_large"
  | "legacy_format"
  | "unsupported"
  | "damaged"
  | "encrypted"
  | "no_text"
  | "ocr_unavailable"
  | "stopped"
  | "structure_failed";

export class DocumentError extends Error {
  override readonly name = "DocumentError";
  readonly code: DocumentErrorCode;

  constructor(code: DocumentErrorCode, message: string, options?: ErrorOptions) {
    super(message, options);
    this.code = code;
  }
}

/** Whole MiB as the messages write them ("MB"). */
export function megabytes(bytes: number): number {
  return Math.round(bytes / (1024 * 1024));
}

export const MAX_FILE_BYTES = 200 * 1024 * 1024;
export const MAX_UNPACKED_BYTES = 300 * 1024 * 1024;
export const MAX_ENTRY_BYTES = 100 * 1024 * 1024;

export function fileTooLarge(bytes: number): DocumentError {
  return new DocumentError(
    "too_large",
    `This file is ${megabytes(bytes)} MB. Documents up to ${megabytes(MAX_FILE_BYTES)} MB can be read.`,
  );
}

export function unpacksTooLarge(): DocumentError {
  return new DocumentError(
    "too_large",
    `This file unpacks to more than ${megabytes(MAX_UNPACKED_BYTES)} MB of text, which is more than can be read.`,
  );
}

export function unpackDamaged(cause?: unknown): DocumentError {
  return new DocumentError("damaged", "This file looks damaged: its contents could not be unpacked.", { cause });
}

export function xmlDamaged(what: string, cause?: unknown): DocumentError {
  return new DocumentError("damaged", `This file looks damaged: ${what} is not readable XML.`, { cause });
}

export function noText(message = "No text was found in this document."): DocumentError {
  return new DocumentError("no_text", message);
}
