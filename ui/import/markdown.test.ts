import { describe, expect, it } from "vitest";
import { DocumentError } from "./errors";
import { readMarkdown, readPlainText } from "./markdown";
import { summarise } from "./testing/summary";

describe("readMarkdown", () => {
  it.each<[string, string, string[]]>([
    ["front matter is not text", "---\ntitle: x\r\nlayout: y\n---\r\n# Title\n", ["heading1: Title"]],
    ["a leading byte-order mark", "\ufeff---\na: b\n---\nBody", ["paragraph: Body"]],
    ["a rule is not front matter later on", "Intro\n\n---\n\nafter", ["paragraph: Intro", "paragraph: after"]],
    ["heading depths limited to 1..3", "#### Four\n\n###### Six", ["heading3: Four", "heading3: Six"]],
    [
      "links: labelled web address, autolink, relative path, label containing the address",
      "[the report](https://example.org/r), <https://x.org>, [notes](docs/n.md), [see https://y.org](https://y.org)",
      ["paragraph: the report (https://example.org/r), https://x.org, notes, see https://y.org"],
    ],
    [
      "inline markup, escapes, entities, images, breaks and raw HTML",
      "**Bold** \\*not\\* `a &amp; b` &amp; &lt;x&gt; &copy; ![a chart](c.png) <b>tag</b>  \nnext",
      ["paragraph: Bold *not* a &amp; b & <x> &copy; a chart tag next"],
    ],
    [
      "a bulleted list nested under a numbered one, tasks and empty items",
      "1. First\n   - inner\n     - deeper\n2. [x] Done task\n3.\n",
      ["list ordered: First |   inner |     deeper | Done task"],
    ],
    ["a loose list item's paragraphs join", "- one\n\n  still one\n- two\n", ["list: one still one | two"]],
    [
      "a table with inline markup in cells and a short row",
      "| A | *B* |\n|---|---|\n| 1 | `2` |\n| 3 |\n",
      ["table: A,B / 1,2 / 3,"],
    ],
    ["a fenced code block keeps indentation", "```js\nif (x) {\n    go();\n}\n```", ["code: if (x) { |     go(); | }"]],
    ["an indented code block", "    four spaces\n\tand a tab", ["code: four spaces | and a tab"]],
    ["a quoted heading and paragraph", "> ## Quoted\n> text", ["heading2: Quoted", "paragraph: text"]],
    [
      "HTML blocks without comments and tags",
      "<!-- hidden -->\n\n<div>\n  <p>Shown &amp; kept</p>\n</div>\n\n<br>",
      ["paragraph: Shown & kept"],
    ],
  ])("%s", (_name, source, expected) => {
    expect(summarise(readMarkdown(source))).toEqual(expected);
  });
});

describe("readPlainText", () => {
  it("keeps lines, indents and gaps for the model", () => {
    const result = readPlainText("\n\n  \r\nTitle\r\n\r\n\tTabbed\n   three\n\n\n  two  \rlast");
    const segment = result.pages[0].segments[0];
    if (segment.type !== "lines") throw new Error("expected lines");
    expect(segment.source).toBe("text");
    expect(segment.lines.map((line) => [line.id, line.text, line.box.x, line.box.y])).toEqual([
      // Leading blank lines make no gap before the first line.
      [0, "Title", 0.02, 1],
      [1, "    Tabbed", 0.06, 3],
      [2, "   three", 0.04, 4],
      [3, "  two", 0.04, 6],
      [4, "last", 0.02, 7],
    ]);
  });

  it.each(["", "\n \n\t\r\n"])("fails for text without any line (%j)", (source) => {
    expect(() => readPlainText(source)).toThrow(new DocumentError("no_text", "This file has no text in it."));
  });
});
