import { describe, expect, it } from "vitest";
import { layoutLines, lineBuilder } from "./builder";
import { decodeLatin1, decodeText } from "./decode";
import { DocumentError } from "./errors";
import { ACCEPTED_EXTENSIONS, detectKind } from "./kinds";
import { readDocument, readFileBytes } from "./read";

const ascii = (text: string) => new TextEncoder().encode(text);
const ZIP = [0x50, 0x4b, 0x03, 0x04];
const UNSUPPORTED =
  "Lumiscribe reads PDF, Word, PowerPoint, Markdown, Plain text, Rich text files. This one isn't one of those.";

describe("detectKind", () => {
  const pdfAt = (offset: number) => ascii(" ".repeat(offset) + "%PDF-1.7\n");
  it.each<[string, Uint8Array, string[], string]>([
    ["report.pdf", pdfAt(0), [], "pdf"],
    ["junk-before.bin", pdfAt(900), [], "pdf"],
    ["renamed.txt", pdfAt(1019), [], "pdf"],
    ["x.docx", Uint8Array.from(ZIP), [], "docx"],
    ["x.zip", Uint8Array.from(ZIP), ["word/document.xml"], "docx"],
    ["x.pptx", Uint8Array.from(ZIP), [], "pptx"],
    ["x.bin", Uint8Array.from(ZIP), ["ppt/presentation.xml"], "pptx"],
    ["letter.doc", ascii("{\\rtf1 hi}"), [], "rtf"],
    ["notes.markdown", ascii("plain words"), [], "md"],
    ["NOTES.MD", ascii("# x"), [], "md"],
    ["a.text", ascii("x"), [], "txt"],
    ["archive.tar.TXT", ascii("x"), [], "txt"],
  ])("%s is %s", (name, bytes, entries, kind) => {
    expect(detectKind(name, bytes, entries)).toBe(kind);
  });

  const compound = Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1]);
  it.each<[string, Uint8Array, DocumentError]>([
    ["empty.pdf", new Uint8Array(0), new DocumentError("empty", "This file is empty.")],
    ["header-too-late.pdf", pdfAt(1020), new DocumentError("unsupported", UNSUPPORTED)],
    [
      "report.doc",
      compound,
      new DocumentError(
        "legacy_format",
        "This is an older Office file. Open it and save it as Word (.docx), then drop it again.",
      ),
    ],
    [
      "slides.pps",
      compound,
      new DocumentError(
        "legacy_format",
        "This is an older Office file. Open it and save it as PowerPoint (.pptx), then drop it again.",
      ),
    ],
    [
      "archive.zip",
      Uint8Array.from(ZIP),
      new DocumentError("unsupported", "This is a ZIP file but not a Word or PowerPoint document."),
    ],
    ["README", ascii("# Read me"), new DocumentError("unsupported", UNSUPPORTED)],
    ["fake.pdf", ascii("not a pdf"), new DocumentError("unsupported", UNSUPPORTED)],
    ["fake.rtf", ascii("{\\rt"), new DocumentError("unsupported", UNSUPPORTED)],
  ])("%s is refused", (name, bytes, error) => {
    expect(() => detectKind(name, bytes, [])).toThrow(error);
  });

  it("refuses a file over 200 MiB with its size in whole MB", () => {
    const error = (() => {
      try {
        detectKind("big.txt", new Uint8Array(250_000_000));
      } catch (caught) {
        return caught;
      }
    })();
    expect(error).toEqual(new DocumentError("too_large", "This file is 238 MB. Documents up to 200 MB can be read."));
    expect(() => detectKind("limit.txt", new Uint8Array(200 * 1024 * 1024))).not.toThrow();
  });

  it("offers the extensions in kind order", () => {
    expect(ACCEPTED_EXTENSIONS).toBe(".pdf,.docx,.pptx,.md,.markdown,.txt,.text,.rtf");
  });
});

describe("decodeText", () => {
  const utf16 = (text: string, bigEndian: boolean) => {
    const out = new Uint8Array(text.length * 2);
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      out[i * 2 + (bigEndian ? 1 : 0)] = code & 0xff;
      out[i * 2 + (bigEndian ? 0 : 1)] = code >> 8;
    }
    return out;
  };
  it.each<[string, Uint8Array, string]>([
    ["UTF-8", ascii("café ✓"), "café ✓"],
    ["UTF-8 with a byte-order mark", Uint8Array.from([0xef, 0xbb, 0xbf, ...ascii("hi")]), "hi"],
    ["UTF-16 LE", Uint8Array.from([0xff, 0xfe, ...utf16("héllo ✓", false)]), "héllo ✓"],
    ["UTF-16 BE", Uint8Array.from([0xfe, 0xff, ...utf16("héllo ✓", true)]), "héllo ✓"],
    // One byte that is not UTF-8 makes the whole file Windows-1252, quotes and euro included.
    ["Windows-1252", Uint8Array.from([0x93, ...ascii("caf"), 0xe9, 0x94, 0x20, 0x80]), "“café” €"],
    ["a few zero bytes", Uint8Array.from([...ascii("a".repeat(200)), 0, 0]), "a".repeat(200) + "\0\0"],
  ])("reads %s", (_name, bytes, text) => {
    expect(decodeText(bytes)).toBe(text);
  });

  it("refuses bytes with more than 1% zeros, such as UTF-16 without a byte-order mark", () => {
    expect(() => decodeText(utf16("plain text without a mark", false))).toThrow(
      new DocumentError(
        "unsupported",
        "This file isn't text. Lumiscribe reads plain text, Markdown, RTF, PDF, Word and PowerPoint.",
      ),
    );
  });

  it("turns every byte into the character of the same number for RTF", () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const text = decodeLatin1(bytes);
    expect([...text].map((char) => char.charCodeAt(0))).toEqual([...bytes]);
  });
});

describe("readFileBytes", () => {
  it("answers the bytes of a file", async () => {
    const file = new Blob([ascii("hello")]);
    expect(await readFileBytes(file)).toEqual(ascii("hello"));
  });

  it("refuses a file over the limit before reading it", async () => {
    let read = false;
    const file = {
      size: 300 * 1024 * 1024,
      arrayBuffer: async () => {
        read = true;
        return new ArrayBuffer(0);
      },
    };
    await expect(readFileBytes(file)).rejects.toEqual(
      new DocumentError("too_large", "This file is 300 MB. Documents up to 200 MB can be read."),
    );
    expect(read).toBe(false);
  });

  it.each([
    [new Error("permission denied"), "The file couldn't be read: permission denied"],
    [new Error(""), "The file couldn't be read: unknown error"],
    ["not an error", "The file couldn't be read: unknown error"],
  ])("reports a read failure (%s)", async (failure, message) => {
    const file = { arrayBuffer: () => Promise.reject(failure) };
    await expect(readFileBytes(file)).rejects.toThrow(message);
  });
});

describe("readDocument", () => {
  it("reads text kinds and answers kind, name and pages", async () => {
    const document = await readDocument("notes.txt", ascii("Hello\n\n  world"));
    expect(document).toMatchObject({ kind: "txt", name: "notes.txt", ocrPages: 0 });
    expect(document.pages.map((page) => page.label)).toEqual(["Document"]);
  });

  it.each([
    ["empty.md", ascii("<!-- only a comment -->\n\n---\n"), "No text was found in this document."],
    ["blank.txt", ascii("\n  \n\t\n"), "This file has no text in it."],
    ["fonts.rtf", ascii("{\\rtf1{\\fonttbl{\\f0 Arial;}}}"), "This file has no text in it."],
  ])("fails with no_text for %s", async (name, bytes, message) => {
    await expect(readDocument(name, bytes)).rejects.toEqual(new DocumentError("no_text", message));
  });
});

describe("synthetic lines", () => {
  it("gives document lines running ids, a growing y, widths by length and indents", () => {
    const build = lineBuilder();
    const heading = build.block("heading", ["  Title\u00a0 text "], { level: 1 });
    const item = build.line("item", 2);
    const code = build.code("\t  x = 1  ");
    const table = build.table([["a", "bb"], ["c"]]);
    expect(heading).toEqual({
      type: "heading",
      lines: [{ id: 0, text: "Title text", raw: "  Title\u00a0 text", box: { x: 0.02, y: 0.001, w: 0.06, h: 0.01 } }],
      level: 1,
    });
    expect(item.box.x).toBeCloseTo(0.02 + 2 * 4 * 0.006, 12);
    expect(code).toMatchObject({ id: 2, text: "x = 1", raw: "\t  x = 1" });
    expect(code.box.x).toBeCloseTo(0.02 + 6 * 0.006, 12);
    expect(table.rows?.map((row) => row.map((cell) => [cell.id, cell.text]))).toEqual([
      [
        [3, "a"],
        [4, "bb"],
      ],
      [
        [5, "c"],
        [6, ""],
      ],
    ]);
    expect(table.lines).toEqual(table.rows?.flat());
    expect(table.rows?.[1][1].box.w).toBeCloseTo(0.006, 12);
    expect(table.rows?.[1][1].box.y).toBeCloseTo(0.007, 12);
  });

  it("lays out lines for the model by median size, gaps and indents", () => {
    const lines = layoutLines([
      { text: "Big", size: 36, gapBefore: true },
      { text: "body", size: 24 },
      { text: "x".repeat(500), size: 24, indent: 3 },
      { text: "no size", gapBefore: true },
    ]);
    // Sizes 1 (missing), 24, 24, 36: the median is 24.
    expect(lines.map((line) => [line.id, line.box.y, Number(line.box.h.toFixed(9))])).toEqual([
      [0, 2, 0.018],
      [1, 3, 0.012],
      [2, 4, 0.012],
      [3, 6, 0.012],
    ]);
    expect(lines[2].box).toMatchObject({ x: 0.08, w: 0.96 });
    expect(lines[0].confidence).toBeNull();
  });
});
