import { describe, expect, it } from "vitest";
import type { CleanerId } from "../../store/settings";
import { toggleCleaner } from "./CleanerList";

describe("toggleCleaner", () => {
  it.each<[CleanerId[], CleanerId, boolean, CleanerId[]]>([
    [[], "tone", true, ["tone"]],
    [["reword"], "secrets", true, ["secrets", "reword"]],
    [["tone", "secrets"], "company", true, ["secrets", "company", "tone"]],
    [["secrets", "tone"], "secrets", false, ["tone"]],
    [["secrets"], "secrets", true, ["secrets"]],
    [["personal"], "reword", false, ["personal"]],
  ])("%j with %s %s gives %j", (chosen, id, on, expected) => {
    expect(toggleCleaner(chosen, id, on)).toEqual(expected);
  });
});
