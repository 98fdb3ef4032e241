import { describe, expect, it } from "vitest";
import type { Capture } from "../../store/captures";
import { wordsText } from "../shared/counts";
import { copiedStatus } from "../shared/resultStatus";
import { autoCopyStatus, metaLine, panelKeyAction } from "./panel";

describe("status texts", () => {
  it("names the format in the copied status", () => {
    expect(autoCopyStatus({ id: 1, auto: "copied", message: null }, "plain")).toEqual({
      tone: "ok",
      text: "Copied as plain text",
    });
    expect(copiedStatus("markdown", "cleaned", false)).toEqual({ tone: "ok", text: "Copied as Markdown" });
    expect(copiedStatus("rich", "cleaned", true)).toEqual({ tone: "ok", text: "Cleaned and copied as rich text" });
    expect(copiedStatus("visual", "original", true)).toEqual({ tone: "ok", text: "Copied as Visual" });
  });

  it("warns with the stored message, or Not copied without one", () => {
    expect(autoCopyStatus({ id: 1, auto: "clipboard", message: "The clipboard refused the copy: x" }, "plain")).toEqual(
      {
        tone: "warn",
        text: "The clipboard refused the copy: x",
      },
    );
    expect(autoCopyStatus({ id: 1, auto: "error", message: null }, "plain")).toEqual({
      tone: "warn",
      text: "Not copied",
    });
  });

  it("counts words in the singular and plural", () => {
    expect([0, 1, 2].map(wordsText)).toEqual(["0 words", "1 word", "2 words"]);
    const capture = { createdAt: "2025-03-04T05:06:07.089Z", wordCount: 1 } as Capture;
    expect(metaLine(capture, "en-GB")).toMatch(/^\d\d:\d\d · 1 word · read on this device$/);
  });
});

describe("panelKeyAction", () => {
  const free = { hasTextSelection: false, focusOnButton: false };
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    [key("Escape"), free, { kind: "close" }],
    [key("c", { ctrlKey: true }), free, { kind: "copy" }],
    [key("C", { metaKey: true }), free, { kind: "copy" }],
    [key("c", { ctrlKey: true }), { ...free, hasTextSelection: true }, null],
    [key("o", { ctrlKey: true }), free, { kind: "show-in-captures" }],
    [key("O", { metaKey: true }), free, { kind: "show-in-captures" }],
    [key("Enter"), free, { kind: "copy" }],
    [key("Enter"), { ...free, focusOnButton: true }, null],
    [key("1"), free, { kind: "format", format: "plain" }],
    [key("2"), free, { kind: "format", format: "rich" }],
    [key("3"), free, { kind: "format", format: "markdown" }],
    [key("4"), free, { kind: "format", format: "visual" }],
    [key("5"), free, null],
    [key("0"), free, null],
    [key("3", { ctrlKey: true }), free, null],
    [key("c"), free, null],
  ])("%j with %j", (press, context, action) => {
    expect(panelKeyAction(press, context)).toEqual(action);
  });
});
