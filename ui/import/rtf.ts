// Rich Text Format: a single-pass scanner, not a full RTF parser. It keeps the
// visible text, paragraph and table boundaries, outline levels, list
// membership, indents, font sizes and bold, and skips every destination that
// carries no body text. Headings, lists and tables become finished blocks;
// other paragraphs become lines for the model, sized by font size and bold.

import { isWhitespace, trimEnd, trimSpaces } from "../structure/text";
import type { Block, Line } from "../structure/tree";
import { layoutLines, lineBuilder, type LayoutEntry } from "./builder";
import { decodeWindows1252 } from "./decode";
import { singlePage, type ReaderResult, type Segment } from "./document";
import { DocumentError, noText } from "./errors";

export interface RtfParagraph {
  type: "paragraph";
  text: string;
  /** Largest font size (half-points) of the visible text. */
  size: number;
  /** Share of visible characters set in bold. */
  boldShare: number;
  outline: number | null;
  list: boolean;
  listMarker: string;
  indent: number;
}

export interface RtfTable {
  type: "table";
  rows: string[][];
}

export type RtfItem = RtfParagraph | RtfTable;

const SKIPPED_DESTINATIONS = new Set(
  (
    "fonttbl colortbl stylesheet info pict object header headerl headerr headerf footer footerl footerr " +
    "footerf footnote annotation listtable listoverridetable revtbl filetbl rsidtbl generator xmlnstbl " +
    "themedata colorschememapping datastore latentstyles pgdsctbl fldinst shppict nonshppict bkmkstart " +
    "bkmkend mmathPr sp sn sv userprops docvar template listpicture"
  ).split(" "),
);

// A Map: control words come from the file, and "\\constructor" must not find what every object inherits.
const SYMBOLS = new Map<string, string>(
  Object.entries({
    emdash: "\u2014",
    endash: "\u2013",
    bullet: "\u2022",
    lquote: "\u2018",
    rquote: "\u2019",
    ldblquote: "\u201c",
    rdblquote: "\u201d",
    emspace: " ",
    enspace: " ",
    qmspace: " ",
  }),
);

const CODE_PAGES: Record<number, string> = { 65001: "utf-8", 932: "shift_jis", 936: "gbk", 949: "euc-kr", 950: "big5" };

interface ByteDecoder {
  decode(bytes: Uint8Array): string;
}

const WINDOWS_1252: ByteDecoder = { decode: decodeWindows1252 };

function codePageDecoder(page: number | null): ByteDecoder {
  if (page === null || page === 1252) return WINDOWS_1252;
  try {
    return new TextDecoder(CODE_PAGES[page] ?? `windows-${page}`);
  } catch {
    // A code page the platform cannot decode reads as Windows-1252.
    return WINDOWS_1252;
  }
}

/** Character formatting: saved when a group opens, restored when it closes. */
interface CharState {
  skip: boolean;
  uc: number;
  fs: number;
  bold: boolean;
  listText: boolean;
}

// Real files nest a few dozen groups; deeper groups still scan, but stop saving
// states, so a file of nothing but opening braces cannot exhaust memory.
const MAX_SAVED_GROUPS = 10_000;
const INT_LIMIT = 2 ** 31;

function isLetter(code: number): boolean {
  return (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a);
}

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

function hexValue(char: string | undefined): number {
  if (char === undefined) return -1;
  const value = Number.parseInt(char, 16);
  return Number.isNaN(value) ? -1 : value;
}

/** Non-whitespace characters of a text. */
function visibleCount(text: string): number {
  let count = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code === 0x20 || (code >= 0x09 && code <= 0x0d)) continue;
    if (code < 0x80 || !isWhitespace(text[i])) count++;
  }
  return count;
}

/** The paragraphs and tables of an RTF text given one character per byte. */
export function scanRtf(source: string): RtfItem[] {
  if (!source.startsWith("{\\rtf")) {
    throw new DocumentError("damaged", "This RTF file does not start the way RTF does.");
  }
  return new RtfScanner(source).scan();
}

class RtfScanner {
  private readonly items: RtfItem[] = [];
  private state: CharState = { skip: false, uc: 1, fs: 24, bold: false, listText: false };
  private readonly saved: CharState[] = [];
  private unsavedGroups = 0;
  private groupJustOpened = false;
  private decoder = codePageDecoder(null);
  private pendingBytes: number[] = [];
  /** Fallback characters after \u still to swallow; they belong to the same group. */
  private fallback = 0;

  // Paragraph properties: not tied to groups, reset by \pard.
  private outline: number | null = null;
  private inList = false;
  private inTable = false;
  private indent = 0;

  private text = "";
  private listText = "";
  private visible = 0;
  private boldVisible = 0;
  private largestSize = 0;

  private cell = "";
  private row: string[] = [];
  private rows: string[][] = [];

  constructor(private readonly source: string) {}

  scan(): RtfItem[] {
    const src = this.source;
    let i = 0;
    while (i < src.length) {
      const code = src.charCodeAt(i);
      if (code === 0x7b) {
        this.decodePending();
        this.fallback = 0;
        if (this.saved.length < MAX_SAVED_GROUPS) this.saved.push({ ...this.state });
        else this.unsavedGroups++;
        this.groupJustOpened = true;
        i++;
      } else if (code === 0x7d) {
        this.decodePending();
        this.fallback = 0;
        if (this.unsavedGroups > 0) this.unsavedGroups--;
        else this.state = this.saved.pop() ?? this.state;
        this.groupJustOpened = false;
        i++;
      } else if (code === 0x5c) {
        i = isLetter(src.charCodeAt(i + 1)) ? this.controlWord(i + 1) : this.controlSymbol(i + 1);
      } else if (code === 0x0a || code === 0x0d) {
        i++;
      } else if (code >= 0x80) {
        // A raw byte of the document's code page, as some writers leave them unescaped.
        this.groupJustOpened = false;
        if (this.fallback > 0) this.fallback--;
        else this.pendingBytes.push(code);
        i++;
      } else {
        this.groupJustOpened = false;
        let end = i + 1;
        while (end < src.length) {
          const next = src.charCodeAt(end);
          if (next === 0x7b || next === 0x7d || next === 0x5c || next === 0x0a || next === 0x0d || next >= 0x80) break;
          end++;
        }
        let start = i;
        if (this.fallback > 0) {
          const swallowed = Math.min(this.fallback, end - start);
          this.fallback -= swallowed;
          start += swallowed;
        }
        if (start < end) this.emit(src.slice(start, end));
        i = end;
      }
    }
    this.endParagraph();
    this.outputTable();
    return this.items;
  }

  /** Reads a control word starting at its first letter; answers the index after it. */
  private controlWord(start: number): number {
    const src = this.source;
    let i = start;
    while (i < src.length && isLetter(src.charCodeAt(i))) i++;
    const word = src.slice(start, i);
    let param: number | null = null;
    const numberStart = i;
    if (src[i] === "-" && isDigit(src.charCodeAt(i + 1))) i++;
    if (isDigit(src.charCodeAt(i))) {
      while (i < src.length && isDigit(src.charCodeAt(i))) i++;
      const value = Number(src.slice(numberStart, i));
      param = Math.max(-INT_LIMIT, Math.min(INT_LIMIT - 1, value));
    } else {
      i = numberStart;
    }
    if (src[i] === " ") i++;

    this.decodePending();
    // A control word ends the fallback of a preceding \u.
    this.fallback = 0;
    const state = this.state;
    if (this.groupJustOpened && SKIPPED_DESTINATIONS.has(word)) state.skip = true;
    this.groupJustOpened = false;
    // Inside a skipped destination (a footnote, a header) or the list-number text nothing may touch the
    // body's paragraph or table: word processors write {\listtext\pard\plain 1.\tab} after the
    // paragraph's own outline level and list properties.
    const body = !state.skip && !state.listText;

    switch (word) {
      case "listtext":
      case "pntext":
        state.listText = true;
        break;
      case "ansicpg":
        this.decoder = codePageDecoder(param);
        break;
      case "uc":
        state.uc = Math.max(0, param ?? 1);
        break;
      case "u":
        if (param !== null) {
          this.emit(String.fromCharCode(((param % 65536) + 65536) % 65536));
          this.fallback = state.uc;
        }
        break;
      case "bin":
        // Raw binary data follows; it is never text and may hold braces and backslashes.
        return i + Math.max(0, param ?? 0);
      case "par":
        if (body) this.endParagraph();
        break;
      case "line":
        this.emit("\n");
        break;
      case "tab":
        this.emit("\t");
        break;
      case "cell":
      case "nestcell":
        if (body) {
          this.endParagraph();
          this.row.push(trimSpaces(this.cell));
          this.cell = "";
        }
        break;
      case "row":
      case "nestrow":
        if (body) this.closeRow();
        break;
      case "pard":
        if (body) {
          this.outline = null;
          this.inList = false;
          this.inTable = false;
          this.indent = 0;
        }
        break;
      case "intbl":
        if (body) this.inTable = true;
        break;
      case "outlinelevel":
        if (body) this.outline = param ?? 0;
        break;
      case "ls":
        if (body) this.inList = true;
        break;
      case "li":
        if (body) this.indent = Math.max(0, Math.round((param ?? 0) / 360));
        break;
      case "plain":
        state.fs = 24;
        state.bold = false;
        break;
      case "fs":
        state.fs = param ?? 24;
        break;
      case "b":
        state.bold = param !== 0;
        break;
      default: {
        const symbol = SYMBOLS.get(word);
        if (symbol !== undefined) this.emit(symbol);
      }
    }
    return i;
  }

  /** Reads a control symbol (the character after a backslash); answers the index after it. */
  private controlSymbol(at: number): number {
    const src = this.source;
    const char = src[at];
    if (char === undefined) return at;
    if (char === "*") {
      this.state.skip = true;
      return at + 1;
    }
    this.groupJustOpened = false;
    if (char === "'") {
      const high = hexValue(src[at + 1]);
      const low = hexValue(src[at + 2]);
      if (high >= 0 && low >= 0) {
        if (this.fallback > 0) this.fallback--;
        else this.pendingBytes.push(high * 16 + low);
      }
      return Math.min(src.length, at + 3);
    }
    if (char === "\n" || char === "\r") {
      this.decodePending();
      this.fallback = 0;
      if (!this.state.skip) this.endParagraph();
      return at + 1;
    }
    const literal =
      char === "\\" || char === "{" || char === "}"
        ? char
        : char === "~"
          ? " "
          : char === "_"
            ? "-"
            : char === "-"
              ? ""
              : null;
    if (literal === null) {
      this.decodePending();
      this.fallback = 0;
    } else if (this.fallback > 0) {
      // Escaped characters count as fallback characters, like plain ones.
      this.fallback--;
    } else if (literal !== "") {
      this.emit(literal);
    }
    return at + 1;
  }

  /** Escaped bytes are decoded together, so multi-byte characters survive. */
  private decodePending(): void {
    if (this.pendingBytes.length === 0) return;
    const bytes = Uint8Array.from(this.pendingBytes);
    this.pendingBytes = [];
    this.put(this.decoder.decode(bytes));
  }

  /** Emits text after any bytes still waiting, so that characters keep their order. */
  private emit(text: string): void {
    this.decodePending();
    this.put(text);
  }

  private put(text: string): void {
    const state = this.state;
    if (state.skip) return;
    if (state.listText) {
      this.listText += text;
      return;
    }
    this.text += text;
    const visible = visibleCount(text);
    if (visible > 0) {
      this.visible += visible;
      if (state.bold) this.boldVisible += visible;
      this.largestSize = Math.max(this.largestSize, state.fs);
    }
  }

  private endParagraph(): void {
    this.decodePending();
    if (this.inTable) {
      const text = trimSpaces(this.text);
      if (text !== "") this.cell = this.cell === "" ? text : `${this.cell} ${text}`;
    } else {
      this.outputTable();
      if (trimSpaces(this.text) !== "") {
        this.items.push({
          type: "paragraph",
          text: this.text,
          size: this.visible > 0 ? this.largestSize : this.state.fs,
          boldShare: this.visible > 0 ? this.boldVisible / this.visible : 0,
          outline: this.outline,
          list: this.inList || this.listText !== "",
          listMarker: trimSpaces(this.listText),
          indent: this.indent,
        });
      }
    }
    this.text = "";
    this.listText = "";
    this.visible = 0;
    this.boldVisible = 0;
    this.largestSize = 0;
  }

  private closeRow(): void {
    if (this.row.length > 0) this.rows.push(this.row);
    this.row = [];
  }

  private outputTable(): void {
    // Cells of a last row that was never closed with \row are kept, not dropped.
    if (this.cell !== "") this.row.push(this.cell);
    this.cell = "";
    this.closeRow();
    if (this.rows.length > 0) this.items.push({ type: "table", rows: this.rows });
    this.rows = [];
  }
}

const ORDERED_MARKER = /^(?:\(?[0-9]+[.)]|[A-Za-z][.)])/;

export function readRtf(source: string): ReaderResult {
  const items = scanRtf(source);
  if (items.length === 0) throw noText("This file has no text in it.");
  const build = lineBuilder();
  const segments: Segment[] = [];
  let blocks: Block[] = [];
  let lines: LayoutEntry[] = [];
  let list: { ordered: boolean; items: Line[] } | null = null;

  const closeList = () => {
    if (list) blocks.push(build.blockOf("list", list.items, { ordered: list.ordered }));
    list = null;
  };
  const flushBlocks = () => {
    closeList();
    if (blocks.length > 0) segments.push({ type: "blocks", blocks });
    blocks = [];
  };
  const flushLines = () => {
    if (lines.length > 0) segments.push({ type: "lines", lines: layoutLines(lines), source: "text" });
    lines = [];
  };

  for (const item of items) {
    if (item.type === "table") {
      flushLines();
      closeList();
      const rows = item.rows.filter((row) => row.some((cell) => cell !== ""));
      if (rows.length > 0) blocks.push(build.table(rows));
      continue;
    }
    const text = item.text.replace(/\t/g, " ");
    if (item.outline !== null && item.outline >= 0 && item.outline < 9) {
      flushLines();
      closeList();
      blocks.push(build.block("heading", [text], { level: Math.min(3, item.outline + 1) as 1 | 2 | 3 }));
    } else if (item.list) {
      flushLines();
      const ordered = ORDERED_MARKER.test(item.listMarker);
      if (list && list.ordered !== ordered) closeList();
      list ??= { ordered, items: [] };
      list.items.push(build.line(text, item.indent));
    } else {
      flushBlocks();
      const size = item.size * (item.boldShare > 0.8 ? 1.15 : 1);
      let first = true;
      for (const piece of text.split("\n")) {
        const lineText = trimEnd(piece);
        if (trimSpaces(lineText) === "") continue;
        lines.push({ text: lineText, indent: item.indent, size, gapBefore: first });
        first = false;
      }
    }
  }
  flushLines();
  flushBlocks();
  return singlePage(segments);
}
