// @vitest-environment jsdom
// Documents written by other programs (pandoc, LibreOffice; see
// tests/fixtures/documents/make-fixtures.sh) read into the expected blocks.

import { describe, expect, it } from "vitest";
import type { ReadDocument } from "./document";
import { readDocument } from "./read";
import { fixtureBytes, summarise } from "./testing/summary";

async function read(name: string): Promise<ReadDocument> {
  return readDocument(name, fixtureBytes(name));
}

const SAMPLE_TABLE = "table: Region,Sales,Growth / North,120,4% / South,95,–2%";

const EXPECTED: Record<string, string[]> = {
  // pandoc writes each list, nested ones too, with its own number id: three lists, not one.
  "sample.docx": [
    "heading1: Quarterly report",
    "paragraph: The results were significantly better than planned, and the team shipped on time. A second sentence follows with a link in it.",
    "heading2: Plans for next year",
    "list: Hire two engineers | Move to the new office",
    "list:   Sign the lease",
    "list: Review the budget",
    "list ordered: Draft the proposal | Send it for review",
    SAMPLE_TABLE,
    "code: for item in items: |     print(item)",
    "heading3: Smart “quotes” and café",
    "paragraph: A quoted remark about the café.",
    "paragraph: Final paragraph with a tab-free line.",
  ],
  // pandoc's RTF marks headings with outline levels but writes lists as plain paragraphs with a bullet.
  "sample.rtf": [
    "heading1: Quarterly report",
    "lines: The results were significantly better than planned, and the team shipped on time. A second sentence follows with a link in it.",
    "heading2: Plans for next year",
    "lines: • Hire two engineers | • Move to the new office | – Sign the lease | • Review the budget | 1. Draft the proposal | 2. Send it for review",
    SAMPLE_TABLE,
    "lines: for item in items: |     print(item)",
    "heading3: Smart “quotes” and café",
    "lines: A quoted remark about the café. | Final paragraph with a tab-free line.",
  ],
  "sample.md": [
    "heading1: Quarterly report",
    "paragraph: The results were significantly better than planned, and the team shipped on time. A second sentence follows with a link (https://example.org/report) in it.",
    "heading2: Plans for next year",
    "list: Hire two engineers | Move to the new office |   Sign the lease | Review the budget",
    "list ordered: Draft the proposal | Send it for review",
    SAMPLE_TABLE,
    "code: for item in items: |     print(item)",
    "heading3: Smart “quotes” and café",
    "paragraph: A quoted remark about the café.",
    "paragraph: Final paragraph with a tab-free line.",
  ],
  "slides.pptx": [
    "# Slide 1",
    "heading1: Launch review",
    "paragraph: Spring release",
    "# Slide 2",
    "heading2: Where we stand",
    "list: Beta users doubled | Support tickets fell |   Mostly setup questions | Two regressions open",
    "caption: Mention the support team by name.",
    "# Slide 3",
    "heading2: Numbers",
    "table: Month,Users / March,1200 / April,2450",
    "# Slide 4",
    "heading2: Next steps",
    "list ordered: Fix the regressions | Ship the release",
    "paragraph: Plain closing remark on this slide.",
  ],
  // Numbered outline headings, a footnote of two paragraphs inside a sentence, merged cells.
  "office.docx": [
    "heading1: Introduction",
    "paragraph: The survey ran for “six weeks” in the café and ended in May.",
    "heading2: Method",
    "list: First item |   Nested item | Second item",
    "list ordered: Step one | Step two",
    "heading1: Results",
    "table: Region,,Total / North,12,30 / South,18,",
    "code: print('hello')",
    "paragraph: Closing words.",
  ],
  // The same document as word-processor RTF: list numbers in \listtext, footnote inside the body
  // paragraph. RTF merged cells carry no placeholder, so the merged header row is one cell short.
  "office.rtf": [
    "heading1: Introduction",
    "lines: The survey ran for “six weeks” in the café and ended in May.",
    "heading2: Method",
    "list:   First item |   Nested item |   Second item",
    "list ordered:     Step one |     Step two",
    "heading1: Results",
    "table: Region,Total, / North,12,30 / South,18,",
    "lines: print('hello') | Closing words.",
  ],
  // The second slide's title sits below its body and a free text box sits above both.
  "office.pptx": [
    "# Slide 1",
    "heading1: Roadmap",
    "list: Research |   Interviews | Prototype",
    "caption: Keep this under five minutes.",
    "# Slide 2",
    "heading2: Budget",
    "paragraph: Draft figures",
    "list: Travel | Hardware",
  ],
};

describe("documents made by other programs", () => {
  it.each(Object.entries(EXPECTED))("%s reads into the expected blocks", async (name, expected) => {
    expect(summarise(await read(name))).toEqual(expected);
  });

  it("numbers lines 0, 1, 2 ... across a document's blocks and keeps tables' lines equal to their rows", async () => {
    const document = await read("office.docx");
    const blocks = document.pages.flatMap((page) =>
      page.segments.flatMap((segment) => (segment.type === "blocks" ? segment.blocks : [])),
    );
    const ids = blocks.flatMap((block) => block.lines.map((line) => line.id));
    expect(ids).toEqual(ids.map((_, index) => index));
    for (const block of blocks.filter((b) => b.rows)) expect(block.rows?.flat()).toEqual(block.lines);
    expect(document).toMatchObject({ kind: "docx", name: "office.docx", ocrPages: 0 });
  });

  it("gives RTF body lines a gap before each paragraph and bigger boxes for bigger type", async () => {
    const document = await read("office.rtf");
    const lines = document.pages[0].segments.flatMap((segment) => (segment.type === "lines" ? [segment] : []));
    const [code, closing] = lines[lines.length - 1].lines;
    // Preformatted text is set at 10 pt against 12 pt body text.
    expect(code.box.h).toBeLessThan(closing.box.h);
    expect(closing.box.y - code.box.y).toBe(2);
    expect(code.confidence).toBeNull();
  });
});
