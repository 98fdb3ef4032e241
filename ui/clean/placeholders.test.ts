import { describe, expect, it } from "vitest";
import {
  isPlaceholder,
  matchCase,
  personLabel,
  PlaceholderRegistry,
  placeholdersIn,
  replaceTerms,
} from "./placeholders";

describe("placeholders", () => {
  it.each([
    ["[email]", true],
    ["  [API key]  ", true],
    ["[phone 2]", true],
    ["Person A", true],
    ["Person AB", true],
    ["Person ABC", false],
    ["Personal A", false],
    ["[2 phones]", false],
    ["[email] and more", false],
  ])("%j is a placeholder: %s", (text, expected) => {
    expect(isPlaceholder(text)).toBe(expected);
  });

  it("finds every blank of a text", () => {
    expect(placeholdersIn("Ask Person A at [email 2], not [email] or MyPerson B")).toEqual([
      "Person A",
      "[email 2]",
      "[email]",
    ]);
  });

  it("labels people in bijective base 26", () => {
    expect([0, 1, 25, 26, 27, 51, 52, 701, 702].map(personLabel)).toEqual([
      "Person A",
      "Person B",
      "Person Z",
      "Person AA",
      "Person AB",
      "Person AZ",
      "Person BA",
      "Person ZZ",
      "Person AAA",
    ]);
  });
});

describe("replaceTerms", () => {
  const map = (entries: Record<string, string>) => new Map(Object.entries(entries));

  it.each([
    [
      "whole words only",
      "Ana met Banana and Anabel, then Ana.",
      { Ana: "Person B" },
      "Person B met Banana and Anabel, then Person B.",
    ],
    ["the longest key wins", "Tom Reed and Reed", { Reed: "X", "Tom Reed": "Y" }, "Y and X"],
    ["case-sensitive", "reed Reed REED", { Reed: "X" }, "reed X REED"],
    ["keys ending in punctuation need no boundary after", "call +1- now", { "+1-": "P" }, "call P now"],
    ["existing blanks are left as they are", "[email] and email", { email: "[email 2]" }, "[email] and [email 2]"],
    ["a key inside a blank is not touched", "Person A said A", { A: "x" }, "Person A said x"],
    ["empty map", "text", {}, "text"],
  ])("%s", (_, text, entries, expected) => {
    expect(replaceTerms(text, map(entries))).toBe(expected);
  });
});

describe("matchCase", () => {
  it.each([
    ["Tom said", "the colleague said", "The colleague said"],
    ["tom said", "the colleague said", "the colleague said"],
    ["Tom said", "[email] said", "[email] said"],
    ["Émile", "élan", "Élan"],
  ])("%j -> %j", (oldText, newText, expected) => {
    expect(matchCase(oldText, newText)).toBe(expected);
  });
});

describe("PlaceholderRegistry", () => {
  function registry(...values: [string, string][]): PlaceholderRegistry {
    const r = new PlaceholderRegistry();
    for (const [value, kind] of values) r.add(value, kind);
    return r;
  }

  it("gives a single value the bare blank and several values numbered blanks in registration order", () => {
    const r = registry(["b@x.io", "email"], ["a@x.io", "email"], ["s3cret-pw", "password"]);
    expect(r.placeholders("a@x.io b@x.io s3cret-pw")).toEqual(
      new Map([
        ["b@x.io", "[email 1]"],
        ["a@x.io", "[email 2]"],
        ["s3cret-pw", "[password]"],
      ]),
    );
    // Only values that occur count: alone, b@x.io is the one e-mail address.
    expect(r.placeholders("b@x.io")).toEqual(new Map([["b@x.io", "[email]"]]));
  });

  it("gives a surname the label of the full name it belongs to, and the next person the next label", () => {
    const r = registry(["Reed", "name"], ["Ana", "name"], ["Tom Reed", "name"]);
    expect(r.placeholders("Tom Reed\nReed said\nAna agreed")).toEqual(
      new Map([
        ["Tom Reed", "Person A"],
        ["Reed", "Person A"],
        ["Ana", "Person B"],
      ]),
    );
    expect(r.counts("Tom Reed\nReed said\nAna agreed")).toEqual({ name: 2 });
  });

  it("does not count a value found only inside a longer one", () => {
    const r = registry(["pw", "password"], ["postgres://u:pw@h/db", "connection string"]);
    expect(r.counts("postgres://u:pw@h/db")).toEqual({ "connection string": 1 });
  });

  it("keeps the first kind and ignores blanks and one-character values", () => {
    const r = registry(["hunter22", "password"], ["hunter22", "secret"], ["[email]", "email"], ["x", "token"]);
    expect(r.size).toBe(1);
    expect(r.counts("hunter22")).toEqual({ password: 1 });
  });

  it.each([
    ["a bare blank", "Mail [email] or new@x.io", "new@x.io", "[email 2]"],
    ["a numbered blank", "Call [phone 2], or +44 20 7946 0018", "+44 20 7946 0018", "[phone 1]"],
    ["a person label", "Person A met Tom Reed", "Tom Reed", "Person B"],
  ])("never hands out a blank the text already holds: %s", (_, text, value, blank) => {
    const r = registry(["new@x.io", "email"], ["+44 20 7946 0018", "phone"], ["Tom Reed", "name"]);
    expect(r.placeholders(text)).toEqual(new Map([[value, blank]]));
    expect(Object.values(r.counts(text))).toEqual([1]);
  });

  it("numbers new values around taken numbers and counts only the blanks it added", () => {
    const r = registry(["a@x.io", "email"], ["b@x.io", "email"]);
    const text = "[email 2] wrote to a@x.io and b@x.io";
    expect(r.placeholders(text)).toEqual(
      new Map([
        ["a@x.io", "[email 1]"],
        ["b@x.io", "[email 3]"],
      ]),
    );
    expect(r.counts(text)).toEqual({ email: 2 });
  });
});
