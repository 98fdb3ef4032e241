// @vitest-environment jsdom
// Word and PowerPoint packages: the unpacking budgets, damaged and hostile
// packages, and the reading rules shown on small packages.

import { describe, expect, it } from "vitest";
import { DocumentError } from "./errors";
import { readDocument } from "./read";
import { docxOf, documentXml, para, patchSizes, pptxOf, shape, zipOf } from "./testing/packages";
import { fixtureBytes, summarise } from "./testing/summary";
import { unzipParts, zipEntryNames } from "./zip";

const MiB = 1024 * 1024;
const DAMAGED_ZIP = new DocumentError("damaged", "This file looks damaged: its contents could not be unpacked.");
const TOO_LARGE_ZIP = new DocumentError(
  "too_large",
  "This file unpacks to more than 300 MB of text, which is more than can be read.",
);
const xmlDamaged = (part: string) =>
  new DocumentError("damaged", `This file looks damaged: ${part} is not readable XML.`);

async function failure(name: string, bytes: Uint8Array): Promise<unknown> {
  return readDocument(name, bytes).then(
    () => new Error("read without an error"),
    (error: unknown) => error,
  );
}

async function blocksOf(name: string, bytes: Uint8Array): Promise<string[]> {
  return summarise(await readDocument(name, bytes));
}

describe("unpacking", () => {
  const docx = docxOf(para("Hello"));

  it("lists entries and unpacks only the wanted ones", () => {
    const zip = zipOf({ "a.xml": "<a/>", "b.bin": new Uint8Array(10), "c.xml": "<c>ü</c>" });
    expect(zipEntryNames(zip)).toEqual(["a.xml", "b.bin", "c.xml"]);
    expect(unzipParts(zip, (name) => name.endsWith(".xml"))).toEqual(
      new Map([
        ["a.xml", "<a/>"],
        ["c.xml", "<c>ü</c>"],
      ]),
    );
    expect(unzipParts(zipOf({ "s.xml": "stored" }, 0), () => true).get("s.xml")).toBe("stored");
    expect(zipEntryNames(new Uint8Array(100))).toEqual([]);
  });

  it.each<[string, () => Uint8Array, string, DocumentError]>([
    ["a truncated package", () => docx.subarray(0, docx.length >> 1), "cut.docx", DAMAGED_ZIP],
    [
      "a truncated zip without a Word extension",
      () => docx.subarray(0, docx.length >> 1),
      "cut.zip",
      new DocumentError("unsupported", "This is a ZIP file but not a Word or PowerPoint document."),
    ],
    // Declared sizes are checked before anything is inflated.
    ["an entry declaring 101 MiB", () => patchSizes(docx, () => 101 * MiB), "bomb.docx", TOO_LARGE_ZIP],
    [
      "wanted entries declaring more than 300 MiB together",
      () => patchSizes(pptxOf(["", "", "", ""]), (name, size) => (name.startsWith("ppt/slides/") ? 90 * MiB : size)),
      "bomb.pptx",
      TOO_LARGE_ZIP,
    ],
    // An entry that inflates beyond its declared size stops at that size instead of filling memory.
    [
      "an entry that lies about its size",
      () => patchSizes(docxOf(para("x".repeat(8 * MiB))), () => 1000),
      "liar.docx",
      DAMAGED_ZIP,
    ],
    [
      "a directory claiming more entries than it holds",
      () => {
        const zip = docx.slice();
        const end = zip.length - 22;
        zip[end + 10] = zip[end + 8] = 0xff;
        zip[end + 11] = zip[end + 9] = 0xff;
        return zip;
      },
      "count.docx",
      DAMAGED_ZIP,
    ],
    [
      "an encrypted entry",
      () => {
        const zip = docx.slice();
        const central = zip.length - 22 - (46 + "word/document.xml".length);
        zip[central + 8] |= 1;
        return zip;
      },
      "locked.docx",
      DAMAGED_ZIP,
    ],
  ])("refuses %s", async (_name, make, fileName, error) => {
    expect(await failure(fileName, make())).toEqual(error);
  });

  it("does not count entries that no reader asks for", async () => {
    const zip = patchSizes(
      zipOf({ "word/document.xml": documentXml(para("Kept")), "word/media/huge.bin": new Uint8Array(4) }),
      (name, size) => (name.endsWith(".bin") ? 0xfffffff0 : size),
    );
    expect(await blocksOf("x.docx", zip)).toEqual(["paragraph: Kept"]);
  });
});

describe("XML parts", () => {
  const laughs =
    '<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
    '<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>' +
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>&d;&d;&d;</w:t></w:r></w:p></w:body></w:document>';
  const external =
    '<?xml version="1.0"?><!-- made by hand --><?pi x?>\n<!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]>' +
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>';
  const body = documentXml(para("Hello"));

  it.each<[string, Record<string, string>, string]>([
    ["entity expansion", { "word/document.xml": laughs }, "the document body"],
    ["an external entity after a comment", { "word/document.xml": external }, "the document body"],
    ["a part cut short", { "word/document.xml": body.slice(0, -30) }, "the document body"],
    ["an undefined entity", { "word/document.xml": body.replace("Hello", "&nbsp;") }, "the document body"],
    ["broken styles", { "word/document.xml": body, "word/styles.xml": "<w:styles" }, "styles"],
    ["broken numbering", { "word/document.xml": body, "word/numbering.xml": "<a><b></a>" }, "numbering"],
  ])("refuses %s", async (_name, parts, part) => {
    expect(await failure("x.docx", zipOf(parts))).toEqual(xmlDamaged(part));
  });

  it("reads a document whose text mentions a doctype", async () => {
    expect(await blocksOf("x.docx", docxOf(para("&lt;!DOCTYPE html&gt; is text")))).toEqual([
      "paragraph: <!DOCTYPE html> is text",
    ]);
  });

  it.each<[string, (bytes: Uint8Array) => Uint8Array, string]>([
    [
      "presentation relationships",
      () => zipOf({ "ppt/presentation.xml": "<p/>", "ppt/_rels/presentation.xml.rels": "<Relationships>" }),
      "relationships",
    ],
    ["a slide", () => zipOf({ ...unpack(pptxOf(["", ""])), "ppt/slides/slide2.xml": "<p:sld>" }), "slide 2"],
    [
      "speaker notes",
      () => zipOf({ ...unpack(pptxOf([""], { 1: "n" })), "ppt/notesSlides/notesSlide1.xml": "<x" }),
      "notes for slide 1",
    ],
  ])("names the damaged part: %s", async (_name, make, part) => {
    expect(await failure("x.pptx", make(new Uint8Array()))).toEqual(xmlDamaged(part));
  });
});

function unpack(zip: Uint8Array): Record<string, string> {
  return Object.fromEntries(unzipParts(zip, () => true));
}

function without(parts: Record<string, string>, pattern: RegExp): Record<string, string> {
  return Object.fromEntries(Object.entries(parts).filter(([name]) => !pattern.test(name)));
}

describe("missing parts", () => {
  it.each<[string, string, Uint8Array, DocumentError]>([
    [
      "a Word file without a body part",
      "x.docx",
      zipOf({ "word/styles.xml": "<w:styles/>" }),
      new DocumentError("damaged", "This Word file has no document body."),
    ],
    [
      "a Word body part without a body",
      "x.docx",
      zipOf({ "word/document.xml": '<w:document xmlns:w="urn:w"/>' }),
      new DocumentError("damaged", "This Word file has no document body."),
    ],
    [
      "a PowerPoint file without a presentation part",
      "x.pptx",
      zipOf({ "ppt/slides/slide1.xml": "<p/>" }),
      new DocumentError("damaged", "This PowerPoint file has no presentation part."),
    ],
    [
      "a presentation whose slides are missing",
      "x.pptx",
      zipOf(without(unpack(pptxOf(["", ""])), /^ppt\/slides\//)),
      new DocumentError("no_text", "This presentation has no slides."),
    ],
    [
      "a Word package without any text",
      "x.zip",
      zipOf({ "word/document.xml": documentXml("") }),
      new DocumentError("no_text", "No text was found in this document."),
    ],
    [
      "a zip of something else behind a PowerPoint extension",
      "x.pptx",
      zipOf({ "notes.txt": "hello" }),
      new DocumentError("damaged", "This PowerPoint file has no presentation part."),
    ],
  ])("%s", async (_name, fileName, bytes, error) => {
    expect(await failure(fileName, bytes)).toEqual(error);
  });
});

describe("Word rules", () => {
  const styles =
    '<w:style w:styleId="H4"><w:name w:val="heading 4"/></w:style>' +
    '<w:style w:styleId="T"><w:name w:val="Title"/></w:style>' +
    '<w:style w:styleId="Sub"><w:name w:val="Subtitle"/></w:style>' +
    '<w:style w:styleId="Chapter"><w:name w:val="Chapter"/><w:basedOn w:val="Outline1"/></w:style>' +
    '<w:style w:styleId="Outline1"><w:name w:val="Outline"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>' +
    '<w:style w:styleId="Cap"><w:name w:val="Figure Caption"/></w:style>' +
    '<w:style w:styleId="Code"><w:name w:val="Source Text"/></w:style>' +
    '<w:style w:styleId="Mono"><w:name w:val="Plain"/><w:rPr><w:rFonts w:ascii="Courier New"/></w:rPr></w:style>' +
    '<w:style w:styleId="Bullets"><w:name w:val="List Bullets"/><w:pPr><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr></w:style>';
  const numbering =
    '<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>' +
    '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>' +
    '<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>' +
    '<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="2"><w:abstractNumId w:val="2"/></w:num>' +
    '<w:num w:numId="7"><w:abstractNumId w:val="1"/></w:num>';
  const run = (text: string, font?: string) =>
    `<w:r>${font ? `<w:rPr><w:rFonts w:ascii="${font}"/></w:rPr>` : ""}<w:t xml:space="preserve">${text}</w:t></w:r>`;
  const outlined = (text: string, level: number) =>
    `<w:p><w:pPr><w:outlineLvl w:val="${level}"/></w:pPr>${run(text)}</w:p>`;

  it.each<[string, string, string[]]>([
    [
      "headings from style names and outline levels",
      para("Four", { style: "H4" }) +
        para("Main", { style: "T" }) +
        para("Second", { style: "Sub" }) +
        outlined("Outlined", 0) +
        outlined("Body level", 9) +
        para("Inherited", { style: "Chapter" }) +
        para("Unknown style", { style: "Nope" }),
      [
        "heading3: Four",
        "heading1: Main",
        "heading2: Second",
        "heading1: Outlined",
        "paragraph: Body level",
        "heading2: Inherited",
        "paragraph: Unknown style",
      ],
    ],
    [
      "lists by number id, split by an empty paragraph",
      para("One", { numId: 1 }) +
        para("Sub", { numId: 1, ilvl: 1 }) +
        para("Two", { numId: 1 }) +
        para("Dot", { numId: 2 }) +
        para("") +
        para("Dot again", { numId: 2 }) +
        para("From style", { style: "Bullets" }) +
        para("Unknown id", { numId: 99 }) +
        para("Not a list", { numId: 0 }),
      [
        "list ordered: One |   Sub | Two",
        "list: Dot",
        "list: Dot again",
        "list ordered: From style",
        "list: Unknown id",
        "paragraph: Not a list",
      ],
    ],
    [
      "code from monospace runs and code styles, tabs kept",
      `<w:p>${run("if x:", "Consolas")}<w:r><w:rPr><w:rFonts w:ascii="Consolas"/></w:rPr><w:br/><w:tab/><w:t>go()</w:t></w:r></w:p>` +
        para("more", { style: "Code" }) +
        para("Prose") +
        `<w:p>${run("mixed ", "Consolas")}${run("fonts", "Calibri")}</w:p>` +
        para("styled", { style: "Mono" }),
      ["code: if x: | \tgo() | more", "paragraph: Prose", "paragraph: mixed fonts", "code: styled"],
    ],
    [
      "tracked changes, fields, alternative content and text boxes",
      "<w:p>" +
        run("Kept ") +
        `<w:del><w:r><w:delText>deleted </w:delText></w:r></w:del>` +
        `<w:ins>${run("inserted ")}</w:ins>` +
        `<w:moveFrom>${run("moved away ")}</w:moveFrom>` +
        `<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>` +
        run("7") +
        `<w:fldSimple w:instr="DATE">${run(" today")}</w:fldSimple>` +
        `<w:r><w:noBreakHyphen/><w:t>x</w:t><w:tab/><w:t>y</w:t></w:r>` +
        `<mc:AlternateContent xmlns:mc="urn:mc"><mc:Choice><w:r><w:txbxContent>${para("In a box")}</w:txbxContent></w:r></mc:Choice>` +
        `<mc:Fallback><w:r><w:txbxContent>${para("In a box")}</w:txbxContent></w:r></mc:Fallback></mc:AlternateContent>` +
        "</w:p>",
      ["paragraph: Kept inserted 7 today-x y", "paragraph: In a box"],
    ],
    [
      "line breaks, captions and wrappers",
      `<w:p>${run("first")}<w:r><w:br/></w:r>${run("second")}</w:p>` +
        para("Figure 1", { style: "Cap" }) +
        `<w:sdt><w:sdtPr/><w:sdtContent>${para("In a control")}</w:sdtContent></w:sdt>` +
        `<w:customXml>${para("Custom")}</w:customXml><w:del>${para("Gone")}</w:del><w:sectPr/>`,
      ["paragraph: first | second", "caption: Figure 1", "paragraph: In a control", "paragraph: Custom"],
    ],
    [
      "tables with merged cells, empty rows and nested tables",
      '<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr>' +
        para("Wide") +
        `</w:tc><w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr>${para("Tall")}</w:tc></w:tr>` +
        `<w:tr><w:tc>${para("a")}</w:tc><w:tc>${para("b")}${para("c")}</w:tc><w:tc><w:tcPr><w:vMerge/></w:tcPr>${para("hidden")}</w:tc></w:tr>` +
        `<w:tr><w:tc>${para("")}</w:tc></w:tr>` +
        `<w:tr><w:tc><w:tbl><w:tr><w:tc>${para("n1")}</w:tc><w:tc>${para("n2")}</w:tc></w:tr><w:tr><w:tc>${para("n3")}</w:tc></w:tr></w:tbl></w:tc></w:tr>` +
        "</w:tbl>" +
        `<w:tbl><w:tr><w:tc>${para(" ")}</w:tc></w:tr></w:tbl>`,
      ["table: Wide,,Tall / a,b c, / n1 n2 n3,,"],
    ],
  ])("%s", async (_name, body, expected) => {
    expect(await blocksOf("x.docx", docxOf(body, { styles, numbering }))).toEqual(expected);
  });
});

describe("PowerPoint rules", () => {
  const picture = '<p:pic><p:nvPicPr><p:cNvPr id="4" name="p"/></p:nvPicPr></p:pic>';
  const bulleted = (items: [string, string][]) =>
    `<p:sp><p:nvSpPr><p:cNvPr id="9" name="t"/></p:nvSpPr><p:spPr><a:xfrm><a:off x="0" y="5000000"/></a:xfrm></p:spPr><p:txBody>${items
      .map(([bullet, text]) => `<a:p><a:pPr lvl="1">${bullet}</a:pPr><a:r><a:t>${text}</a:t></a:r></a:p>`)
      .join("")}</p:txBody></p:sp>`;

  it("orders a slide's shapes: titles first, then by rows, within a row left to right", async () => {
    const slide =
      shape("body", 0, 3_000_000, ["Body item"]) +
      shape("title", 0, 4_000_000, ["Title", "below"]) +
      shape(null, 5_000_000, 1_000_000, ["Right"]) +
      shape(null, 1_000_000, 1_150_000, ["Left"]) +
      shape("sldNum", 0, 0, ["12"]) +
      shape("ftr", 0, 0, ["Footer"]) +
      shape("subTitle", 0, 2_000_000, ["Sub"]);
    expect(await blocksOf("x.pptx", pptxOf([slide, shape("title", 0, 0, ["Next"])]))).toEqual([
      "# Slide 1",
      "heading1: Title below",
      "paragraph: Left",
      "paragraph: Right",
      "paragraph: Sub",
      "list: Body item",
      "# Slide 2",
      "heading2: Next",
    ]);
  });

  it("reads bullets, numbering and their changes as lists", async () => {
    const slide = bulleted([
      ['<a:buAutoNum type="arabicPeriod"/>', "First"],
      ['<a:buAutoNum type="arabicPeriod"/>', "Second"],
      ['<a:buChar char="•"/>', "Dot"],
      ["<a:buNone/>", "Plain"],
      ['<a:buChar char="•"/>', "After"],
    ]);
    expect(await blocksOf("x.pptx", pptxOf([slide]))).toEqual([
      "list ordered:   First |   Second",
      "list:   Dot",
      "paragraph: Plain",
      "list:   After",
    ]);
  });

  it("gives a picture-only slide an empty page and puts notes last as a caption", async () => {
    const table =
      '<p:graphicFrame><p:xfrm><a:off x="0" y="0"/></p:xfrm><a:graphic><a:graphicData><a:tbl>' +
      '<a:tr><a:tc gridSpan="2"><a:txBody><a:p><a:r><a:t>Wide</a:t></a:r></a:p></a:txBody></a:tc><a:tc hMerge="1"><a:txBody><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody></a:tc></a:tr>' +
      "<a:tr><a:tc><a:txBody><a:p/></a:txBody></a:tc><a:tc><a:txBody><a:p/></a:txBody></a:tc></a:tr>" +
      "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    const group = `<p:grpSp>${shape(null, 0, 0, ["Grouped"])}</p:grpSp>`;
    const document = await readDocument("x.pptx", pptxOf([picture, table + group], { 1: "Say hi\n \nwarmly", 2: " " }));
    expect(document.pages.map((page) => page.label)).toEqual(["Slide 1", "Slide 2"]);
    expect(summarise(document)).toEqual([
      "# Slide 1",
      "caption: Say hi warmly",
      "# Slide 2",
      "table: Wide,",
      "paragraph: Grouped",
    ]);
  });
});

describe("fixtures cut and bent", () => {
  it("keeps a fixture readable after its unwanted parts are removed", async () => {
    const parts = unpack(fixtureBytes("office.docx"));
    const kept = without(parts, /^(?!word\/(document|styles|numbering)\.xml$)/);
    expect(await blocksOf("x.docx", zipOf(kept))).toEqual(await blocksOf("x.docx", fixtureBytes("office.docx")));
  });
});
