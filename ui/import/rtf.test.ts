import { describe, expect, it } from "vitest";
import { DocumentError } from "./errors";
import { readRtf, scanRtf, type RtfParagraph } from "./rtf";
import { summarise } from "./testing/summary";

const rtf = (body: string) => `{\\rtf1\\ansi\\ansicpg1252 ${body}}`;

function texts(body: string): string[] {
  return scanRtf(rtf(body)).map((item) => (item.type === "paragraph" ? item.text : JSON.stringify(item.rows)));
}

function paragraphs(body: string): RtfParagraph[] {
  return scanRtf(rtf(body)).filter((item): item is RtfParagraph => item.type === "paragraph");
}

describe("scanRtf text", () => {
  it.each([
    [
      "destinations without body text",
      "{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\stylesheet{\\s1 Heading;}}Body\\par",
      ["Body"],
    ],
    ["headers, footers, pictures", "{\\header Head}{\\footer Foot}{\\pict 89504e47}Body\\par", ["Body"]],
    ["a field's instruction, not its result", '{\\field{\\*\\fldinst HYPERLINK "x"}{\\fldrslt Shown}}\\par', ["Shown"]],
    ["an ignorable unknown destination", "{\\*\\unknownthing hidden {\\nested also}}Seen\\par", ["Seen"]],
    ["an escaped byte in the code page", "caf\\'e9\\par", ["café"]],
    ["\\u with its fallback swallowed", "\\u8364?5\\par", ["€5"]],
    ["uc2 swallows two fallback characters", "\\uc2\\u8364 EU rest\\par", ["€ rest"]],
    ["uc0 swallows nothing", "\\uc0\\u8364 EU\\par", ["€EU"]],
    ["a hex escape as fallback", "\\u233\\'e9t\\'e9\\par", ["été"]],
    ["negative \\u values", "\\u-4064?\\par", ["\uf020"]],
    ["symbols", "\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\emspace\\par", ["—–•‘’“” "]],
    ["control symbols", "a\\~b\\_c\\-d\\\\e\\{f\\}\\par", ["a b-cd\\e{f}"]],
    ["line and tab", "one\\line two\\tab three\\par", ["one\ntwo\tthree"]],
    ["raw line ends are not text", "one\r\ntwo\\par", ["onetwo"]],
    ["a backslash before a line end ends the paragraph", "one\\\ntwo", ["one", "two"]],
    ["unknown control words are ignored", "\\foo12 \\barbaz text\\par", ["text"]],
    ["control words named like object members are unknown", "a\\constructor\\toString b\\par", ["ab"]],
    ["unbalanced closing braces keep the state", "}}}\\b after\\par", ["after"]],
    ["a Shift_JIS character from two escaped bytes", "\\ansicpg932 \\'82\\'a0\\par", ["あ"]],
    ["an unknown code page falls back to Windows-1252", "\\ansicpg99999 \\'93q\\'94\\par", ["“q”"]],
    ["UTF-8 code page", "\\ansicpg65001 \\'e2\\'82\\'ac\\par", ["€"]],
    ["raw bytes are read in the code page too", "\x93q\x94 caf\xe9\\par", ["“q” café"]],
    ["invalid hex is dropped", "a\\'zzb\\par", ["ab"]],
    ["a surrogate pair from two \\u", "\\u-10179?\\u-8694?\\par", ["😊"]],
    ["binary data is skipped whole", "{\\pict\\bin4 {}\\x}after\\par", ["after"]],
  ])("%s", (_name, body, expected) => {
    expect(texts(body)).toEqual(expected);
  });

  it("refuses text that does not start with the RTF signature", () => {
    expect(() => scanRtf("{\\rtx1 hello}")).toThrow(
      new DocumentError("damaged", "This RTF file does not start the way RTF does."),
    );
  });
});

// Word processors write these shapes; read literally, the scanner rules lose or scramble text.
describe("scanRtf keeps text that ordinary files carry", () => {
  it("ends a pending fallback at the group's end: list items keep their first letter", () => {
    const body = "\\pard\\ls1{\\listtext\\tab \\u8226 \\tab}First item\\par\\pard\\ls1{\\listtext\\u8226}Second\\par";
    expect(paragraphs(body).map((p) => [p.listMarker, p.text])).toEqual([
      ["•", "First item"],
      ["•", "Second"],
    ]);
  });

  it("ends a pending fallback at a control word", () => {
    expect(texts("\\u8226\\b Bold\\par")).toEqual(["•Bold"]);
  });

  it("decodes waiting escaped bytes before a \\u character, so quotes stay in order", () => {
    expect(texts("\\'93hi\\u8216 '\\'94hi\\u8217 '\\par")).toEqual(["“hi‘”hi’"]);
    expect(texts("\\'93\\u8216 '\\par")).toEqual(["“‘"]);
  });

  it("keeps a paragraph whole around a footnote that holds paragraphs and table words", () => {
    const body =
      "\\pard\\outlinelevel9 Before{\\footnote \\pard\\plain First.\\par\\pard\\intbl Second\\cell\\row\\outlinelevel0\\ls2\\li1440}" +
      " after.\\par";
    expect(scanRtf(rtf(body))).toEqual([
      {
        type: "paragraph",
        text: "Before after.",
        size: 24,
        boldShare: 0,
        outline: 9,
        list: false,
        listMarker: "",
        indent: 0,
      },
    ]);
  });

  it("keeps the outline level and list of a paragraph whose list number resets properties", () => {
    const body = "\\pard\\outlinelevel0\\ls1\\li720{\\listtext\\pard\\plain 1.\\tab}Heading\\par";
    expect(paragraphs(body).map((p) => [p.outline, p.list, p.indent, p.listMarker])).toEqual([[0, true, 2, "1."]]);
  });
});

describe("scanRtf paragraphs and tables", () => {
  it("measures font size and bold share of the visible characters", () => {
    const [heading, mixed, blank] = paragraphs(
      "\\fs28\\b Big bold\\par\\plain ab{\\b cd}\\par{\\fs40   }\\fs20 x\\par",
    );
    expect(heading).toMatchObject({ text: "Big bold", size: 28, boldShare: 1 });
    expect(mixed).toMatchObject({ text: "abcd", size: 24, boldShare: 0.5 });
    // Spaces at 20 points do not count: the paragraph's size is that of its visible text.
    expect(blank).toMatchObject({ text: "  x", size: 20 });
  });

  it("collects cells into rows and outputs the table before the next body paragraph", () => {
    const body =
      "\\pard\\intbl A\\cell B\\cell\\row\\pard\\intbl \\cell  \\cell\\row\\pard\\intbl one\\par two\\cell C\\cell\\row\\pard After\\par";
    expect(texts(body)).toEqual(['[["A","B"],["",""],["one two","C"]]', "After"]);
  });

  it("keeps the cells of a last row that was never closed", () => {
    expect(texts("\\pard\\intbl A\\cell B\\cell")).toEqual(['[["A","B"]]']);
  });

  it("applies indent, outline and list until \\pard", () => {
    const [first, second, third] = paragraphs("\\li725\\outlinelevel5\\ls1 a\\par b\\par\\pard c\\par");
    expect([first.indent, first.outline, first.list]).toEqual([2, 5, true]);
    expect([second.indent, second.outline, second.list]).toEqual([2, 5, true]);
    expect([third.indent, third.outline, third.list]).toEqual([0, null, false]);
  });
});

describe("hostile RTF", () => {
  it("reads text inside a million nested groups and after unbalanced braces", () => {
    const deep = "{".repeat(1_000_000) + "\\b deep" + "}".repeat(1_000_005) + "\\par after\\par";
    expect(texts(deep)).toEqual(["deep", "after"]);
  });

  it("bounds numbers of any length", () => {
    const items = paragraphs(`\\li${"9".repeat(400)} \\fs${"9".repeat(400)} x\\par`);
    expect(items[0].indent).toBe(Math.round((2 ** 31 - 1) / 360));
    expect(items[0].size).toBe(2 ** 31 - 1);
  });
});

describe("readRtf", () => {
  it("makes headings, lists and tables blocks and other paragraphs lines", () => {
    const body =
      "\\pard\\outlinelevel0 Title\\par\\pard\\outlinelevel5 Deep\\par" +
      "\\pard{\\listtext 1.\\tab}One\\par{\\listtext 2.\\tab}Two\\par{\\listtext \\bullet\\tab}Dot\\par" +
      "\\pard Body text\\line second line\\par\\pard\\intbl x\\cell y\\cell\\row\\pard\\intbl \\cell\\cell\\row\\pard End\\par";
    expect(summarise(readRtf(rtf(body)))).toEqual([
      "heading1: Title",
      "heading3: Deep",
      "list ordered: One | Two",
      "list: Dot",
      "lines: Body text | second line",
      "table: x,y",
      "lines: End",
    ]);
  });

  it.each([
    ["1.", true],
    ["(12)", true],
    ["a)", true],
    ["B.", true],
    ["•", false],
    ["-", false],
    ["ab.", false],
  ])("a list marker %j is ordered: %s", (marker, ordered) => {
    const result = readRtf(rtf(`{\\listtext ${marker}\\tab}Item\\par`));
    const segment = result.pages[0].segments[0];
    expect(segment.type === "blocks" && segment.blocks[0].ordered).toBe(ordered);
  });

  it("sizes body lines by font size, bold text 15% larger, with a gap before each paragraph", () => {
    const result = readRtf(rtf("\\fs28\\b Bold one\\par\\plain Normal\\line next\\par\\li720 Indented\\par"));
    const segment = result.pages[0].segments[0];
    if (segment.type !== "lines") throw new Error("expected lines");
    const [bold, normal, next, indented] = segment.lines;
    expect(bold.box.h / normal.box.h).toBeCloseTo((28 * 1.15) / 24, 10);
    expect([bold.box.y, normal.box.y, next.box.y, indented.box.y]).toEqual([2, 4, 5, 7]);
    expect(indented.box.x).toBeCloseTo(0.06, 10);
  });

  it.each([
    ["only a font table", "{\\fonttbl{\\f0 Arial;}}"],
    ["only blank paragraphs", "\\par  \\par\\tab\\par"],
  ])("fails with no text for %s", (_name, body) => {
    expect(() => readRtf(rtf(body))).toThrow(new DocumentError("no_text", "This file has no text in it."));
  });
});
