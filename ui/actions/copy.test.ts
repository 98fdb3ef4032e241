import { afterEach, describe, expect, it } from "vitest";
import type { Capture } from "../store/captures";
import { block, heading, paragraph, part, storedCapture } from "../test-support/parts";
import type { Part } from "../structure/tree";
import { copyCaptures } from "./copy";
import { setTransport } from "../native/ipc";

// The clipboard itself is native; here its commands are recorded, or refused.
const writes: { cmd: string; args: Record<string, unknown> }[] = [];
function clipboard(refusal?: unknown) {
  writes.length = 0;
  setTransport({
    async invoke(cmd, args) {
      if (refusal !== undefined) throw refusal;
      writes.push({ cmd, args });
      return null;
    },
    invokeRaw: () => Promise.reject("no raw commands here"),
  });
}

afterEach(() => setTransport(null));

function capture(id: number, parts: Part[], cleanedParts?: Part[]): Capture {
  return storedCapture(parts, {
    id,
    clean_json: cleanedParts
      ? JSON.stringify({ cleaners: ["secrets"], parts: cleanedParts, report: {}, at: "2025-03-05T00:00:00.000Z" })
      : null,
  });
}

const secret = capture(
  1,
  [part([paragraph("token abc123 for the *prod* box")])],
  [part([paragraph("token [TOKEN 1] for the *prod* box")])],
);
const notes = capture(2, [part([heading("Notes"), block("list", ["- ship it", "- tag it"])])]);
const session = capture(3, [part([paragraph("first area here")]), part([paragraph("second area")])]);

describe("copyCaptures", () => {
  it.each([
    ["cleaned by default", [secret], "plain", undefined, "token [TOKEN 1] for the *prod* box", 7],
    ["the original on request", [secret], "plain", "original", "token abc123 for the *prod* box", 6],
    [
      "markdown of two captures, one empty line apart",
      [secret, notes],
      "markdown",
      "cleaned",
      "token \\[TOKEN 1\\] for the \\*prod\\* box\n\n# Notes\n\n- ship it\n- tag it",
      12,
    ],
    ["every area of a session", [session], "plain", undefined, "first area here\n\nsecond area", 5],
  ] as const)("copies %s as text", async (_, captures, format, version, text, words) => {
    clipboard();
    await expect(copyCaptures(captures, format, version)).resolves.toEqual({ copied: true, format, words });
    expect(writes).toEqual([{ cmd: "clipboard:write_text", args: { text } }]);
  });

  it("copies rich text as HTML with the plain rendering as its alternative", async () => {
    clipboard();
    await expect(copyCaptures([notes], "rich")).resolves.toEqual({ copied: true, format: "rich", words: 5 });
    expect(writes).toEqual([
      {
        cmd: "clipboard:write_html",
        args: {
          html: "<h1>Notes</h1>\n<ul><li>ship it</li><li>tag it</li></ul>",
          altText: "Notes\n\n- ship it\n- tag it",
        },
      },
    ]);
  });

  it.each([
    ["a text", "clipboard owner lost", "The clipboard refused the copy: clipboard owner lost"],
    ["an error", new Error("no display"), "The clipboard refused the copy: no display"],
  ])("reports a refusal by the clipboard given as %s instead of throwing", async (_, refusal, message) => {
    clipboard(refusal);
    await expect(copyCaptures([notes], "markdown")).resolves.toEqual({ copied: false, reason: "clipboard", message });
  });
});
