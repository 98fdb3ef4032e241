import { describe, expect, it } from "vitest";
import { CLEANER_IDS, parseCleanerList } from "../store/settings";
import { cleanerCatalogue } from "./catalogue";

describe("cleanerCatalogue", () => {
  it("lists the ids the settings accept, in the same order", () => {
    expect(cleanerCatalogue.map((cleaner) => cleaner.id)).toEqual([...CLEANER_IDS]);
    // Stored lists come back in catalogue order whatever order they were written in.
    expect(
      parseCleanerList(
        cleanerCatalogue
          .map((cleaner) => cleaner.id)
          .reverse()
          .join(","),
      ),
    ).toEqual(cleanerCatalogue.map((cleaner) => cleaner.id));
  });

  it("gives every cleaner its own label, detail and working text", () => {
    for (const field of ["label", "detail", "working"] as const) {
      const texts = cleanerCatalogue.map((cleaner) => cleaner[field]);
      expect(new Set(texts).size).toBe(texts.length);
      expect(texts.every((text) => text.trim() === text && text !== "")).toBe(true);
    }
  });
});
