// Failures of structuring. Each carries a short code next to its message so
// callers can tell them apart without matching texts.

export type StructureErrorCode =
  | "invalid_json"
  | "invalid_shape"
  | "table_mismatch"
  | "unknown_line"
  | "line_reused"
  | "line_unaccounted"
  | "text_mismatch"
  | "word_not_in_ocr";

/** A model answer rejected by one of the checks. */
export class StructureError extends Error {
  override readonly name = "StructureError";
  readonly code: StructureErrorCode;

  constructor(code: StructureErrorCode, message: string) {
    super(message);
    this.code = code;
  }
}

/** The area held no recognised line; the model is never asked. */
export class NoTextError extends Error {
  override readonly name = "NoTextError";
  readonly code = "no_text";

  constructor() {
    super("No text found in this selection");
  }
}

/** Both attempts failed; the cause is the last attempt's failure. */
export class StructureFailedError extends Error {
  override readonly name = "StructureFailedError";
  readonly code = "structure_failed";

  constructor(cause: unknown) {
    super("Couldn't structure this capture. Nothing was copied.", { cause });
  }
}
