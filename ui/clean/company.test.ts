import { describe, expect, it } from "vitest";
import { scriptedAsk } from "./fixtures/scripted-run";
import { addFirstWordAliases, findCompanyTerms, letterSharedGenerics, maskTermContacts } from "./company";
import { CleanerError } from "./errors";
import type { CurrentPassage } from "./passages";

const batch: CurrentPassage[] = [
  { id: 0, kind: "heading", text: "Northwind Traders Q3 plan" },
  { id: 2, kind: "paragraph", text: "Revenue reached $4.2M and Person A leads Project Falcon in Germany." },
];

describe("findCompanyTerms", () => {
  it("keeps terms found in the text with a generic that does not repeat them", async () => {
    const { ask, requests } = scriptedAsk({
      terms: [
        {
          terms: [
            { id: 0, text: "northwind traders", generic: " the company " },
            { id: 2, text: "$4.2M", generic: "a seven-figure sum" },
            { id: 2, text: "Project Falcon", generic: "the Project Falcon launch" }, // generic names it again
            { id: 2, text: "Germany", generic: "" },
            { id: 2, text: "Q", generic: "a letter" }, // too short
          ],
        },
      ],
    });
    expect(await findCompanyTerms(batch, ask, 0)).toEqual([
      { value: "Northwind Traders", generic: "the company" },
      { value: "$4.2M", generic: "a seven-figure sum" },
    ]);
    const lines = requests[0].user.split("\n");
    expect(lines[0]).toMatch(/^Imagine this text leaked\./);
    expect(lines.slice(-4)).toEqual([
      "PASSAGES:",
      "[0] Northwind Traders Q3 plan",
      "[2] Revenue reached $4.2M and Person A leads Project Falcon in Germany.",
      "JSON:",
    ]);
    expect(requests[0].args.slice(0, 6)).toEqual(["--temp", "0", "-s", "1", "-n", "1536"]);
  });

  it("uses the second prompt on odd passes", async () => {
    const { ask, requests } = scriptedAsk({});
    await findCompanyTerms(batch, ask, 1);
    expect(requests[0].user).toMatch(/^List every name of an organisation or a thing/);
  });

  it("retries text not in its passage once, then drops such terms", async () => {
    const { ask, requests } = scriptedAsk({
      terms: [
        { terms: [{ id: 2, text: "Project Eagle", generic: "the new product" }] },
        {
          terms: [
            { id: 2, text: "Project Eagle", generic: "the new product" },
            { id: 2, text: "Germany", generic: "a new market" },
          ],
        },
      ],
    });
    expect(await findCompanyTerms(batch, ask, 0)).toEqual([{ value: "Germany", generic: "a new market" }]);
    expect(requests[1].user).toContain(
      'Last time these were not in their passage as written: "Project Eagle" in [2]. Copy exactly.\nPASSAGES:',
    );
  });

  it.each([
    [
      "not JSON",
      ["terms: none", "still none"],
      /^Couldn't find the company details: The model's answer was not valid JSON: /,
    ],
    [
      "without a list",
      [{ terms: {} }, { terms: null }],
      /^Couldn't find the company details: terms is not a list\. Nothing was copied\.$/,
    ],
  ])("gives up after two answers %s", async (_, answers, message) => {
    const { ask } = scriptedAsk({ terms: answers });
    const failure = await findCompanyTerms(batch, ask, 0).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CleanerError);
    expect((failure as CleanerError).cleaner).toBe("company");
    expect((failure as Error).message).toMatch(message);
  });
});

describe("letterSharedGenerics", () => {
  it("tells apart different things given one generic, keeping variants of one name together", () => {
    const terms = new Map([
      ["Globex", "a large customer"],
      ["Initech", "A large customer "],
      ["Globex Corp", "a large customer"],
      ["Acme", "the supplier"],
      ["$4M", "a large customer"], // figures are left alone
    ]);
    expect(letterSharedGenerics(terms)).toEqual(
      new Map([
        ["Globex", "large customer A"],
        ["Initech", "large customer B"],
        ["Globex Corp", "large customer A"],
        ["Acme", "the supplier"],
        ["$4M", "a large customer"],
      ]),
    );
  });
});

describe("addFirstWordAliases", () => {
  const terms = new Map([["Northwind Traders", "the company"]]);

  it.each([
    ["a mid-sentence mention adds the alias", ["We sold to Northwind last year."], true],
    ["after a digit or comma too", ["In 2024 Northwind grew", "Sales, Northwind said"], true],
    ["a mention at the start of a sentence does not", ["Northwind is a word. Northwind again."], false],
    ["nor the full name", ["we met Northwind Traders today"], false],
    ["nor a possessive or a longer word", ["with Northwind's team and Northwinds"], false],
  ])("%s", (_, texts, added) => {
    expect(addFirstWordAliases(terms, texts).get("Northwind")).toBe(added ? "the company" : undefined);
  });

  it("skips single words, figures and short first words", () => {
    const others = new Map([
      ["Globex", "a customer"],
      ["Q3 2027", "next year"],
      ["Al Bank", "a bank"],
    ]);
    expect(addFirstWordAliases(others, ["we saw Globex, Q3 and Al today"])).toEqual(others);
  });
});

describe("maskTermContacts", () => {
  it.each([
    [
      "addresses and links at the company's domain",
      "Mail sales@northwind-traders.com or see https://www.northwindtraders.com/about).",
      "Mail [email] or see [link]).",
    ],
    ["www links, keeping the full stop", "Visit www.northwind.io.", "Visit [link]."],
    ["other domains stay", "Mail bob@globex.com or https://example.org", "Mail bob@globex.com or https://example.org"],
  ])("masks %s", (_, text, expected) => {
    expect(maskTermContacts(text, ["Northwind Traders", "Northwind", "$4M"])).toBe(expected);
  });

  it("changes nothing when no term has three letters or digits", () => {
    expect(maskTermContacts("a@bc.com", ["B.C", "$1"])).toBe("a@bc.com");
  });
});
