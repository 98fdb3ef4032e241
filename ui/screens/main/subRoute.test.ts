import { describe, expect, it } from "vitest";
import { parseSubRoute } from "./subRoute";

describe("main window sub-routes", () => {
  it.each([
    ["timeline", { section: "timeline", error: null, select: null }],
    ["settings", { section: "settings", error: null, select: null }],
    ["feedback", { section: "feedback", error: null, select: null }],
    ["welcome", { section: "welcome", error: null, select: null }],
    ["reports", { section: "timeline", error: null, select: null }],
    ["", { section: "timeline", error: null, select: null }],
    ["timeline?select=7", { section: "timeline", error: null, select: 7 }],
    ["timeline?select=007", { section: "timeline", error: null, select: 7 }],
    ["timeline?select=0", { section: "timeline", error: null, select: null }],
    ["timeline?select=abc", { section: "timeline", error: null, select: null }],
    ["timeline?select=2.5", { section: "timeline", error: null, select: null }],
    ["timeline?select=-3", { section: "timeline", error: null, select: null }],
    ["timeline?select=1e3", { section: "timeline", error: null, select: null }],
    ["timeline?select=%207", { section: "timeline", error: null, select: null }],
    ["timeline?select=", { section: "timeline", error: null, select: null }],
    ["timeline?select=99999999999999999999", { section: "timeline", error: null, select: null }],
    [
      "timeline?error=Screen%20capture%20failed%3A%20x%20y",
      { section: "timeline", error: "Screen capture failed: x y", select: null },
    ],
    ["settings?error=x&select=4", { section: "settings", error: "x", select: 4 }],
    ["settings?error=", { section: "settings", error: null, select: null }],
    ["Settings", { section: "timeline", error: null, select: null }],
  ])("%j", (text, expected) => {
    expect(parseSubRoute(text)).toEqual(expected);
  });
});
