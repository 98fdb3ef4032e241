import { describe, expect, it } from "vitest";
import type { CleanedVersion, CleaningReport } from "../store/captures";
import type { CleanerId } from "../store/settings";
import { cleaningSummary, isStale, progressLine } from "./summary";

const report = (extra: Partial<CleaningReport>): CleaningReport => ({
  cleaners: [],
  replaced: {},
  terms: 0,
  rewritten: 0,
  changed: null,
  ...extra,
});

describe("cleaningSummary", () => {
  it.each([
    [{}, "Nothing needed changing"],
    [{ replaced: { email: 1 } }, "1 detail hidden"],
    [{ replaced: { email: 2, phone: 1, name: 0 } }, "3 details hidden"],
    [{ terms: 1 }, "1 company specific made generic"],
    [{ terms: 4 }, "4 company specifics made generic"],
    [{ rewritten: 1 }, "1 passage rewritten"],
    [{ changed: 0 }, "0% of words changed"],
    [
      { replaced: { secret: 2 }, terms: 3, rewritten: 5, changed: 0.126 },
      "2 details hidden · 3 company specifics made generic · 5 passages rewritten · 13% of words changed",
    ],
  ] as const)("%j reads %j", (extra, text) => {
    expect(cleaningSummary(report(extra as Partial<CleaningReport>))).toBe(text);
  });

  it("is empty for a capture without a cleaned version", () => {
    expect(cleaningSummary(null)).toBe("");
  });
});

describe("progressLine", () => {
  it.each([
    [{ cleaner: "secrets", done: 0, total: 1 }, "Hiding secrets"],
    [{ cleaner: "personal", done: 0, total: 0 }, "Hiding personal details"],
    [{ cleaner: "reword", done: 0, total: 5 }, "Rewording · 1 of 5"],
    [{ cleaner: "company", done: 1, total: 5 }, "Making it about any company · 2 of 5"],
    [{ cleaner: "tone", done: 5, total: 5 }, "Making it sound less like AI · 5 of 5"],
  ] as const)("%j reads %j", (progress, line) => {
    expect(progressLine(progress)).toBe(line);
  });
});

describe("isStale", () => {
  const made = (cleaners: CleanerId[]): CleanedVersion => ({
    cleaners,
    parts: [],
    report: report({ cleaners }),
    at: "2025-01-01T00:00:00.000Z",
  });

  it.each([
    ["no version, no cleaner", null, [], false],
    ["no version, a cleaner", null, ["secrets"], true],
    ["the same set in another order", made(["tone", "secrets"]), ["secrets", "tone"], false],
    ["one cleaner more", made(["secrets"]), ["secrets", "tone"], true],
    ["another cleaner", made(["secrets"]), ["personal"], true],
    ["a version but no cleaner", made(["secrets"]), [], true],
  ] as const)("%s: %s", (_, cleaned, active, stale) => {
    expect(isStale(cleaned, active)).toBe(stale);
  });
});
