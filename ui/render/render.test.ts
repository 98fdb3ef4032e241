import { describe, expect, it } from "vitest";
import { exampleAnswer, exampleOcr } from "../structure/fixtures/example";
import { ocrToLines } from "../structure/input";
import { collapseSpaces } from "../structure/text";
import type { Block, Box, Line, Part } from "../structure/tree";
import { buildPart } from "../structure/validate";
import { escapeLineStart, escapeMarkdown, renderMarkdown } from "./markdown";
import { renderPlain } from "./plain";
import { FORMATS, joinRenders, renderPart, renderParts } from "./render";
import { escapeHtml, renderHtml } from "./rich";
import { median, renderBoxTable, renderVisual, wrapWords } from "./visual";

const meta = { os: "linux", modelId: "m", modelVersion: "1", capturedAt: "2025-01-01T00:00:00.000Z" };
const example = buildPart(ocrToLines(exampleOcr), exampleAnswer, meta);

let nextId = 0;
function line(raw: string, box: Partial<Box> = {}): Line {
  return { id: nextId++, text: collapseSpaces(raw), raw, box: { x: 0, y: 0, w: raw.length * 0.01, h: 0.03, ...box } };
}

function block(type: Block["type"], raws: string[], extra: Partial<Block> = {}): Block {
  return { type, lines: raws.map((raw) => line(raw)), ...extra };
}

function table(rows: string[][], type: Block["type"] = "table"): Block {
  const cells = rows.map((row) => row.map((raw) => line(raw)));
  return { type, lines: cells.flat(), rows: cells };
}

describe("the example capture", () => {
  it("renders as plain text", () => {
    expect(renderPlain(example.blocks)).toBe(
      [
        "Meeting notes",
        "We agreed to ship on Friday and review the results.",
        "Next steps",
        "- Write the changelog\n- Tag the release",
        "Name\tOwner\nDocs\tAda",
        "Run it with:",
        "npm run build\nnpm test",
        "Then check the output.",
      ].join("\n\n"),
    );
  });

  it("renders as Markdown", () => {
    expect(renderMarkdown(example.blocks)).toBe(
      [
        "# Meeting notes",
        "We agreed to ship on Friday and review the results.",
        "## Next steps",
        "- Write the changelog\n- Tag the release",
        "| Name | Owner |\n| --- | --- |\n| Docs | Ada |",
        "Run it with:",
        "```\nnpm run build\nnpm test\n```",
        "Then check the output.",
      ].join("\n\n"),
    );
  });

  it("renders as HTML, one element per block", () => {
    expect(renderHtml(example.blocks)).toBe(
      [
        "<h1>Meeting notes</h1>",
        "<p>We agreed to ship on Friday and review the results.</p>",
        "<h2>Next steps</h2>",
        "<ul><li>Write the changelog</li><li>Tag the release</li></ul>",
        "<table><thead><tr><th>Name</th><th>Owner</th></tr></thead>" +
          "<tbody><tr><td>Docs</td><td>Ada</td></tr></tbody></table>",
        "<p>Run it with:</p>",
        "<pre>npm run build\nnpm test</pre>",
        "<p>Then check the output.</p>",
      ].join("\n"),
    );
  });

  it("renders as a visual layout that keeps columns", () => {
    expect(renderVisual(example.blocks)).toBe(
      [
        "Meeting notes",
        "We agreed to ship on Fri-\nday and review the results.",
        "Next steps",
        "  - Write the changelog\n  - Tag the release",
        [
          "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510",
          "\u2502 Name \u2502 Owner \u2502",
          "\u251c\u2500\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524",
          "\u2502 Docs \u2502 Ada   \u2502",
          "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518",
        ].join("\n"),
        "Run it with:",
        "    npm run build\n    npm test",
        "Then check the output.",
      ].join("\n\n"),
    );
  });

  it("gives rich output an HTML text with a plain twin", () => {
    expect(renderPart(example.blocks, "rich")).toEqual({
      format: "rich",
      text: renderPlain(example.blocks),
      html: renderHtml(example.blocks),
    });
    for (const format of ["plain", "markdown", "visual"] as const) {
      expect(renderPart(example.blocks, format)).not.toHaveProperty("html");
    }
    expect(FORMATS).toEqual(["plain", "rich", "markdown", "visual"]);
  });
});

describe("joining parts", () => {
  const second: Part = { blocks: [block("paragraph", ["Second <area>"])], meta: { ...example.meta } };

  it("puts an empty line between texts and a line feed between HTML texts", () => {
    const rich = renderParts([example, second], "rich");
    expect(rich.text).toBe(renderPlain(example.blocks) + "\n\nSecond <area>");
    expect(rich.html).toBe(renderHtml(example.blocks) + "\n<p>Second &lt;area&gt;</p>");
    expect(renderParts([example, second], "markdown")).toEqual({
      format: "markdown",
      text: renderMarkdown(example.blocks) + "\n\nSecond \\<area\\>",
    });
  });

  it("writes an empty HTML text for a rendering without one", () => {
    expect(joinRenders([{ format: "plain", text: "a" }, renderPart(second.blocks, "rich")], "rich")).toEqual({
      format: "rich",
      text: "a\n\nSecond <area>",
      html: "\n<p>Second &lt;area&gt;</p>",
    });
    expect(renderParts([], "plain")).toEqual({ format: "plain", text: "" });
  });
});

describe("plain", () => {
  it("numbers ordered lists from one and replaces recognised markers", () => {
    expect(renderPlain([block("list", ["3) Write", "b. Tag", "no marker"], { ordered: true })])).toBe(
      "1. Write\n2. Tag\n3. no marker",
    );
  });

  it("pads short table rows and keeps code indentation", () => {
    expect(
      renderPlain([
        table([
          ["a", "b"],
          ["c", "d", "e"],
        ]),
        block("code", ["if x:", "    go()  "]),
      ]),
    ).toBe("a\tb\t\nc\td\te\n\nif x:\n    go()  ");
  });
});

describe("Markdown escapes", () => {
  it.each([
    ["a_b *c* `d` [e] <f> \\g |h ~~i~~", "a\\_b \\*c\\* \\`d\\` \\[e\\] \\<f\\> \\\\g |h \\~\\~i\\~\\~"],
    ["plain words, (parens) and #tags", "plain words, (parens) and #tags"],
  ])("escapeMarkdown(%j)", (text, expected) => {
    expect(escapeMarkdown(text)).toBe(expected);
  });

  it("escapes vertical bars only inside tables", () => {
    expect(escapeMarkdown("a|b", true)).toBe("a\\|b");
    expect(escapeMarkdown("a|b")).toBe("a|b");
  });

  it.each([
    ["# Title", "\\# Title"],
    ["###### Six", "\\###### Six"],
    ["####### Seven", "####### Seven"],
    ["#tag", "#tag"],
    ["1. First", "1\\. First"],
    ["2024) was", "2024\\) was"],
    ["2024 was", "2024 was"],
    ["- item", "\\- item"],
    ["+\u00a0item", "\\+\u00a0item"],
    ["-item", "-item"],
    [">quote", "\\>quote"],
    ["---", "\\---"],
    ["--", "--"],
    ["#", "\\#"],
    ["-", "\\-"],
    ["7)", "7\\)"],
    ["  # indented", "  \\# indented"],
    ["text # not at start", "text # not at start"],
  ])("escapeLineStart(%j) is %j", (text, expected) => {
    expect(escapeLineStart(text)).toBe(expected);
  });

  it("escapes paragraphs, headings, items and captions", () => {
    const blocks = [
      block("paragraph", ["# not a heading"]),
      block("paragraph", ["1. not a list"]),
      block("paragraph", ["snake_case"]),
      block("heading", ["A *bold* claim"]),
      block("list", ["\u2022 [link]"], { ordered: true }),
      block("list", ["# inside", "> quoted", "~~~ fenced"]),
      block("caption", ["Figure_1"]),
    ];
    expect(renderMarkdown(blocks)).toBe(
      [
        "\\# not a heading",
        "1\\. not a list",
        "snake\\_case",
        "## A \\*bold\\* claim",
        "1. \\[link\\]",
        "- \\# inside\n- \\> quoted\n- \\~\\~\\~ fenced",
        "*Figure\\_1*",
      ].join("\n\n"),
    );
  });

  it("keeps lists of the same kind that follow each other apart by alternating their marker", () => {
    const blocks = [
      block("list", ["a"]),
      block("list", ["b"]),
      block("list", ["c"]),
      block("list", ["d", "e"], { ordered: true }),
      block("list", ["f"], { ordered: true }),
      block("paragraph", ["g"]),
      block("list", ["h"]),
    ];
    expect(renderMarkdown(blocks)).toBe(["- a", "* b", "- c", "1. d\n2. e", "1) f", "g", "- h"].join("\n\n"));
  });
  it("escapes entity references, which a reader would show as the character they name", () => {
    expect(escapeMarkdown("&copy; &#60; &#x3C; & &; &#;")).toBe("\\&copy; \\&#60; \\&#x3C; & &; &#;");
  });

  it("fences code one backtick longer than its longest run, raw and unescaped", () => {
    expect(renderMarkdown([block("code", ["x = `a` + ````b````", "  *y*_"])])).toBe(
      "`````\nx = `a` + ````b````\n  *y*_\n`````",
    );
    expect(renderMarkdown([block("code", ["``"])])).toBe("```\n``\n```");
  });

  it("gives a table the longest row's width, with an empty cell in short rows", () => {
    expect(
      renderMarkdown([
        table([
          ["a|1", "b"],
          ["c", "d", "e"],
        ]),
      ]),
    ).toBe("| a\\|1 | b |  |\n| --- | --- | --- |\n| c | d | e |");
    expect(renderMarkdown([block("table", ["x"])])).toBe("|  |\n|  |");
  });
});

describe("HTML", () => {
  it("escapes markup and double quotes but leaves apostrophes", () => {
    expect(escapeHtml(`<b>"Tom" & Jerry's</b>`)).toBe("&lt;b&gt;&quot;Tom&quot; &amp; Jerry's&lt;/b&gt;");
    expect(escapeHtml("&lt;")).toBe("&amp;lt;");
  });

  it("writes every block kind with escaped text", () => {
    const blocks = [
      block("heading", ["<script>alert(1)</script>"]),
      block("heading", ["Three"], { level: 3 }),
      block("list", ["1. a & b", "2. <c>"], { ordered: true }),
      table([["h<1>"]]),
      block("code", ["  a < b"]),
      block("caption", ['Fig "1"']),
    ];
    expect(renderHtml(blocks)).toBe(
      [
        "<h2>&lt;script&gt;alert(1)&lt;/script&gt;</h2>",
        "<h3>Three</h3>",
        "<ol><li>a &amp; b</li><li>&lt;c&gt;</li></ol>",
        "<table><thead><tr><th>h&lt;1&gt;</th></tr></thead><tbody></tbody></table>",
        "<pre>  a &lt; b</pre>",
        "<p><em>Fig &quot;1&quot;</em></p>",
      ].join("\n"),
    );
  });

  it("never writes a tag from stored data", () => {
    const odd = { ...block("heading", ["x"]), level: 7 } as unknown as Block;
    expect(renderHtml([odd, block("table", ["y"])])).toBe(
      "<h2>x</h2>\n<table><thead><tr></tr></thead><tbody></tbody></table>",
    );
    expect(renderMarkdown([odd])).toBe("## x");
  });
});

describe("wrapWords and median", () => {
  it.each([
    ["one two three", 7, ["one two", "three"]],
    ["one  two", 20, ["one two"]],
    ["abcdefghij xy", 4, ["abcd", "efgh", "ij", "xy"]],
    ["ab abcdefgh", 4, ["ab", "abcd", "efgh"]],
    ["abcdefgh", 4, ["abcd", "efgh"]],
    ["", 10, [""]],
    ["   ", 10, [""]],
    ["a\ttab b", 6, ["a\ttab", "b"]],
    ["\u{1f600}\u{1f600}\u{1f600}", 2, ["\u{1f600}\u{1f600}", "\u{1f600}"]],
  ])("wrapWords(%j, %d)", (text, width, expected) => {
    expect(wrapWords(text, width)).toEqual(expected);
  });

  it.each([
    [[], 0],
    [[3], 3],
    [[5, 1, 3], 3],
    [[4, 1, 3, 2], 2.5],
  ])("median(%j) is %d", (values, expected) => {
    expect(median(values)).toBe(expected);
  });
});

describe("visual", () => {
  it("narrows the widest column first and wraps its cells", () => {
    const long = Array.from({ length: 30 }, (_, i) => `word${i}`).join(" ");
    const drawn = renderBoxTable([
      ["Key", long],
      ["k2", "short"],
    ]);
    const lines = drawn.split("\n");
    for (const l of lines) expect(l.length).toBe(100);
    // Budget 100 - 3 - 4 = 93: the key column keeps 3, the other gets 90.
    expect(lines[0]).toBe("\u250c" + "\u2500".repeat(5) + "\u252c" + "\u2500".repeat(92) + "\u2510");
    expect(lines[1].startsWith("\u2502 Key \u2502 word0 word1")).toBe(true);
    expect(lines[2].startsWith("\u2502     \u2502 word")).toBe(true);
    expect(lines).toHaveLength(1 + 3 + 1 + 1 + 1);
    expect(lines[5]).toBe("\u2502 k2  \u2502 short" + " ".repeat(85) + " \u2502");
  });

  it("draws an empty table as nothing and gives up narrowing at width one", () => {
    expect(renderBoxTable([])).toBe("");
    expect(renderBoxTable([[]])).toBe("");
    const wide = renderBoxTable([Array.from({ length: 30 }, () => "ab")]);
    expect(wide.split("\n")[1]).toBe("\u2502" + " a \u2502".repeat(30));
    expect(wide.split("\n")).toHaveLength(4);
  });

  it("indents by the box position and never leaves trailing spaces", () => {
    const blocks: Block[] = [
      { type: "paragraph", lines: [line("Left", { x: 0.1, w: 0.04 }), line("", { x: 0.3, w: 0 })] },
      { type: "paragraph", lines: [line("Half", { x: 0.125, w: 0.04 }), line("Far", { x: 0.9, w: 0.03 })] },
      { type: "list", lines: [line("- kept marker", { x: 0.2, w: 0.13 })] },
    ];
    expect(renderVisual(blocks)).toBe(
      ["Left\n", "   Half\n" + " ".repeat(80) + "Far", " ".repeat(10) + "- kept marker"].join("\n\n"),
    );
  });

  it("pulls a line back so it ends at the right margin", () => {
    const text = "x".repeat(30);
    const blocks: Block[] = [
      { type: "paragraph", lines: [line("a", { x: 0, w: 0.01 }), line(text, { x: 0.9, w: 0.3 })] },
    ];
    expect(renderVisual(blocks)).toBe("a\n" + " ".repeat(70) + text);
  });

  it("places code lines by their boxes, not their leading spaces", () => {
    const blocks: Block[] = [
      {
        type: "code",
        lines: [line("def f():", { x: 0.1, w: 0.08 }), line("        return  1", { x: 0.14, w: 0.08 })],
      },
    ];
    expect(renderVisual(blocks)).toBe("def f():\n    return 1");
  });

  it.each([
    // Only a zero width falls back to 0.01; a negative median stays, so its indents clamp to 0.
    ["negative widths", [line("a", { x: 0, w: -0.01 }), line("b", { x: 0.05, w: -0.01 })], "a\nb"],
    // A real quotient just under a half rounds down; only last-place noise is treated as a half.
    [
      "a quotient just under a half",
      [line("a", { x: 0, w: 0.01 }), line("b", { x: 0.0249999999999996, w: 0.01 })],
      "a\n  b",
    ],
    ["binary noise under a half", [line("a", { x: 0.1, w: 0.01 }), line("b", { x: 0.125, w: 0.01 })], "a\n   b"],
  ])("indents %s by the character width as measured", (_name, lines, expected) => {
    expect(renderVisual([{ type: "paragraph", lines }])).toBe(expected);
  });

  it("falls back to a plausible character width when boxes have none", () => {
    const blocks: Block[] = [{ type: "paragraph", lines: [line("a", { x: 0, w: 0 }), line("b", { x: 0.05, w: 0 })] }];
    expect(renderVisual(blocks)).toBe("a\n     b");
    expect(renderVisual([])).toBe("");
  });

  it("draws tables by their type and places any other block line by line", () => {
    const list = table([["one"], ["two"]], "list");
    expect(renderVisual([list])).toBe("one\ntwo");
    expect(renderVisual([block("table", ["no rows"])])).toBe("");
  });
});
