import { describe, expect, it } from "vitest";
import { listSchema, scriptedAsk } from "./fixtures/scripted-run";
import { CleanerError } from "./errors";
import type { CurrentPassage } from "./passages";
import {
  changeRatio,
  checkRewrite,
  protectedTokens,
  removeDashes,
  restorePlaceholders,
  rewritePassages,
  swapCandidates,
  swapWords,
  type RewriteOptions,
} from "./rewrite";
import type { Steps } from "./session";

function counter(): Steps & { grown: number; finished: number } {
  return {
    grown: 0,
    finished: 0,
    grow(count) {
      this.grown += count;
    },
    done() {
      this.finished += 1;
    },
  };
}

const opts = (extra: Partial<RewriteOptions> = {}): RewriteOptions => ({
  company: false,
  tone: false,
  reword: false,
  banned: [],
  ...extra,
});

describe("text helpers", () => {
  it.each([
    ["It works \u2014 mostly.", "It works, mostly."],
    ["pages 3 \u2013 5 and 10\u201312", "pages 3-5 and 10-12"],
    ["1\u20132\u20133", "1-2-3"],
    ["The end \u2014.", "The end."],
    ["\u2014 Start here", "Start here"],
    ["a \u2014 , b", "a, b"],
    ["  spaced   out  ", "spaced out"],
  ])("removeDashes(%j) = %j", (text, expected) => {
    expect(removeDashes(text)).toBe(expected);
  });

  it("puts back the exact form of re-cased blanks and a lost capital", () => {
    expect(restorePlaceholders("Email [email] or Person B.", "email [EMAIL] or person b, or [Email]")).toBe(
      "Email [email] or Person B, or [email]",
    );
  });

  it.each([
    ["the cat sat", "The cat, sat!", 0],
    ["the cat sat", "a dog ran", 1],
    ["one two three four", "two one three four", 0.25],
    ["", "anything", 0],
  ])("changeRatio(%j, %j) = %s", (a, b, ratio) => {
    expect(changeRatio(a, b)).toBeCloseTo(ratio);
  });
});

describe("protectedTokens", () => {
  const text =
    "See https://ex.io/a?b=1. Mail ana@corp.io, run `npm ci` with API_KEY v2 in 10:30 or 99.5% of EKS and APIs, " +
    "then ask Tom Reed, and I think Ana O'Neil agrees. [email 2] and Person B stay.";

  it("keeps blanks, links, addresses, code, numbers, acronyms, identifiers and mid-sentence names", () => {
    expect(protectedTokens(text, "paragraph", true)).toEqual([
      "[email 2]",
      "Person B",
      "https://ex.io/a?b=1",
      "ana@corp.io",
      "`npm ci`",
      "1",
      "2",
      "10:30",
      "99.5%",
      "EKS",
      "APIs",
      "API_KEY",
      "API", // a capitalised word in running text, even inside an identifier
      "Tom Reed",
      "Ana O'Neil",
    ]);
  });

  it("keeps only blanks when specifics may change, and names only in running text", () => {
    expect(protectedTokens(text, "paragraph", false)).toEqual(["[email 2]", "Person B"]);
    expect(protectedTokens("Ask then Tom Reed", "heading", true)).toEqual([]);
    expect(protectedTokens("Ask then Tom Reed", "item", true)).toEqual(["Tom Reed"]);
  });

  it("offers the other words for swapping, longer ones first", () => {
    expect(swapCandidates("We asked Tom Reed about the 2 big plans.", "paragraph", true)).toEqual([
      "asked",
      "about",
      "plans",
      "we",
      "the",
      "big",
    ]);
  });
});

describe("checkRewrite", () => {
  const tenWords = "The team shipped the new billing page to users on Friday.";

  it.each([
    ["an empty rewrite", tenWords, "  ", opts(), ["It came back empty. Rewrite the whole passage."]],
    [
      "a rewrite of twice the length",
      tenWords,
      tenWords + " " + tenWords,
      opts(),
      ["It has 22 words but the original has 11. Keep about the same length and every point."],
    ],
    [
      "a heading grown long",
      "Release plan notes",
      "Here are all the notes about the release plan",
      opts(),
      ["It turned a 3-word heading into 9 words. Keep it short."],
    ],
    [
      "a dropped number, link and blank",
      "Ship 3 pages to [email] via https://ex.io today.",
      "Ship some pages to them via the site today.",
      opts(),
      [
        'It dropped or changed "[email]". Keep it exactly as written.',
        'It dropped or changed "https://ex.io". Keep it exactly as written.',
        'It dropped or changed "3". Keep it exactly as written.',
      ],
    ],
    [
      "a dropped name",
      "We met with Ana Lopez on site.",
      "We met with her on site.",
      opts(),
      ['It dropped or changed "Ana Lopez". Keep it exactly as written.'],
    ],
    [
      "with company chosen, only blanks are kept",
      "Ship 3 pages to Person A via https://ex.io today.",
      "Ship some pages to someone via the site today.",
      opts({ company: true }),
      ['It dropped or changed "Person A". Keep it exactly as written.'],
    ],
    [
      "a stock phrase the model added",
      "We looked at the data closely.",
      "We delve into the data closely.",
      opts({ tone: true }),
      ['It uses "delve", which sounds machine-written. Say it in plain words.'],
    ],
    [
      "a stock phrase the model kept",
      "Moreover, the data was good.",
      "moreover the data was good.",
      opts({ tone: true }),
      ['It still uses "moreover", which sounds machine-written. Say it in plain words.'],
    ],
    [
      "a banned company term, blanks ignored",
      "The company grew in the new market.",
      "Northwind grew in the [Germany] market.",
      opts({ company: true, banned: ["Germany", "Northwind"] }),
      ['It still says "Northwind". Use a generic description instead.'],
    ],
  ])("rejects %s", (what, original, candidate, options, problems) => {
    const kind = what.includes("heading") ? "heading" : "paragraph";
    expect(checkRewrite(original, candidate, kind, options)).toEqual(problems);
  });

  it("excuses a blank whose label the text spells out in words on both sides", () => {
    const original = "Send the email to [email] today.";
    expect(checkRewrite(original, "Send the email to them today.", "paragraph", opts())).toEqual([]);
    expect(checkRewrite("Send it to [email] today.", "Send it to them today.", "paragraph", opts())).toHaveLength(1);
  });

  it("does not count stock phrases inside longer words", () => {
    expect(checkRewrite("It delves deep.", "It delvesx deep.", "paragraph", opts({ tone: true }))).toEqual([]);
  });

  it("asks rewording for more changed words, listing words it may change", () => {
    const original =
      "our quarterly review covered the budget the hiring plan the office move and the timeline for every team this year";
    const candidate = original.replace("covered", "spanned");
    expect(original.split(" ")).toHaveLength(20);
    expect(checkRewrite(original, candidate, "paragraph", opts({ reword: true }))).toEqual([
      "Only 5% of the words changed. Replace or reorder at least 4 words, choosing from: " +
        '"quarterly", "review", "covered", "budget", "hiring", "plan", "office", "move", "timeline", "every", ' +
        '"team", "this", "year", "our", "the", "and".',
    ]);
    // Passages under 8 words are not judged on how much changed.
    expect(
      checkRewrite(
        "one two three four five six seven",
        "one two three four five six seven",
        "paragraph",
        opts({ reword: true }),
      ),
    ).toEqual([]);
  });
});

describe("swapWords", () => {
  const passage: CurrentPassage = {
    id: 5,
    kind: "paragraph",
    text: "Sales grew fast because the team takes over new markets quickly",
  };

  it("applies the usable swaps by rule and asks for enough of them", async () => {
    const { ask, requests } = scriptedAsk({
      swaps: [
        {
          swaps: [
            { word: "sales", replacement: "revenue" }, // capitalised like the text
            { word: "sales", replacement: "income" }, // already swapped
            { word: "over", replacement: "on" }, // part of "takes over": not offered
            { word: "grew", replacement: "rose quickly" }, // not one word
            { word: "fast", replacement: "FAST" }, // the same word
            { word: "because", replacement: "since" },
            { word: "quickly", replacement: "markets" }, // would double "markets markets"
          ],
        },
      ],
    });
    expect(await swapWords(passage, opts({ reword: true }), ask)).toBe(
      "Revenue grew fast since the team takes over new markets quickly",
    );
    const schema = listSchema(requests[0]);
    expect(schema.items.properties.word.enum).not.toContain("takes");
    expect(schema.items.properties.word.enum).not.toContain("over");
    expect([schema.minItems, schema.maxItems]).toEqual([3, 5]);
    expect(requests[0].args.slice(0, 6)).toEqual(["--temp", "0.5", "-s", "11", "-n", "400"]);
    expect(requests[0].user.split("\n")[1]).toBe("SENTENCE: " + passage.text);
  });

  it.each([
    ["no usable swap", { swaps: [{ word: "sales", replacement: "two words" }] }],
    ["an answer that is not JSON", "swap sales for revenue"],
    ["no list", {}],
  ])("gives no result for %s", async (_, reply) => {
    const { ask } = scriptedAsk({ swaps: [reply] });
    expect(await swapWords(passage, opts({ reword: true }), ask)).toBe(null);
  });

  it("makes no request when too few words may change", async () => {
    const { ask, requests } = scriptedAsk({});
    const short: CurrentPassage = { id: 1, kind: "paragraph", text: "Ping Tom Reed 42" };
    expect(await swapWords(short, opts({ reword: true }), ask)).toBe(null);
    expect(requests).toHaveLength(0);
  });
});

describe("rewritePassages", () => {
  const batch: CurrentPassage[] = [
    { id: 1, kind: "paragraph", text: "Moreover, the launch went well for everyone involved here." },
    { id: 2, kind: "item", text: "Email [email] about the 3 open tickets." },
  ];
  const reply = (texts: Record<number, string>) => ({
    passages: Object.entries(texts).map(([id, text]) => ({ id: Number(id), text })),
  });

  it("sends failed passages back with their problems until they pass", async () => {
    const steps = counter();
    const { ask, requests } = scriptedAsk({
      passages: [
        reply({
          1: "Moreover the launch \u2014 went well for all involved.",
          2: "Mail [Email] about the open tickets.",
        }),
        reply({ 1: "The launch went well for everyone who took part.", 2: "Mail [email] about the 3 open tickets." }),
      ],
    });
    const accepted = await rewritePassages(batch, opts({ tone: true }), ask, steps);
    expect(accepted).toEqual(
      new Map([
        [1, "The launch went well for everyone who took part."],
        [2, "Mail [email] about the 3 open tickets."],
      ]),
    );
    const [first, second] = requests;
    expect(first.user).not.toContain("earlier tries");
    expect(second.user).toContain(
      'Passage [1] earlier tries: It still uses "moreover", which sounds machine-written. Say it in plain words. Fix all of these at once.\n' +
        'Passage [2] earlier tries: It dropped or changed "3". Keep it exactly as written. Fix all of these at once.\nPASSAGES:',
    );
    expect(first.args.slice(0, 4)).toEqual(["--temp", "0.7", "-s", "1"]);
    expect(second.args.slice(0, 4)).toEqual(["--temp", "0.8", "-s", "2"]);
    expect(listSchema(first).minItems).toBe(2);
    expect([steps.grown, steps.finished]).toEqual([1, 1]);
  });

  it("counts an unusable answer and a missing passage as problems, then goes one passage at a time", async () => {
    const steps = counter();
    const { ask, requests } = scriptedAsk({
      passages: [
        "not json",
        reply({ 1: "The launch went well for everyone who took part." }),
        reply({ 2: "Mail [email] about the 3 open tickets now." }),
      ],
    });
    const accepted = await rewritePassages(batch, opts({ tone: true }), ask, steps);
    expect(accepted.get(2)).toBe("Mail [email] about the 3 open tickets now.");
    expect(requests.map((r) => [...r.passages.keys()])).toEqual([[1, 2], [1, 2], [2]]);
    expect(requests[1].user).toMatch(/Passage \[2\] earlier tries: The model's answer was not valid JSON: .*/);
    expect(requests[2].user).toContain("It was missing from your answer.");
    expect(requests[2].args.slice(0, 4)).toEqual(["--temp", "0.9", "-s", "3"]);
    expect([steps.grown, steps.finished]).toEqual([2, 2]);
  });

  it("fails naming the cleaner, the passage and its latest problems after the last round", async () => {
    const { ask, requests } = scriptedAsk({
      passages: () => reply({ 1: "", 2: "Mail [email] about the 3 open tickets." }),
    });
    const failure = await rewritePassages(batch, opts({ tone: true, company: true }), ask, counter()).catch(
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(CleanerError);
    expect((failure as CleanerError).cleaner).toBe("tone");
    expect((failure as Error).message).toBe(
      'Couldn\'t finish "Sound less like AI" on the passage "Moreover, the launch went well for everyone involved here.": ' +
        "It came back empty. Rewrite the whole passage. Nothing was copied.",
    );
    expect(requests).toHaveLength(3);
    // Without tone or reword the temperature stays low.
    const { ask: ask2, requests: seen } = scriptedAsk({});
    await rewritePassages(batch, opts({ company: true }), ask2, counter());
    expect(seen[0].args.slice(0, 2)).toEqual(["--temp", "0.3"]);
  });

  it("shortens a long passage in the failure message", async () => {
    const long: CurrentPassage = { id: 9, kind: "paragraph", text: "Furthermore ".repeat(8).trim() };
    const { ask } = scriptedAsk({ passages: () => reply({ 9: long.text }) });
    await expect(rewritePassages([long], opts({ tone: true }), ask, counter())).rejects.toThrow(
      `on the passage "${long.text.slice(0, 57)}...": It still uses "furthermore"`,
    );
  });

  it("tries a word swap when rewording still fails after four rounds", async () => {
    const steps = counter();
    const text = "our quarterly review covered the budget and the hiring plan for next year";
    const passage: CurrentPassage = { id: 3, kind: "paragraph", text };
    const { ask, requests } = scriptedAsk({
      passages: () => reply({ 3: text }),
      swaps: [
        {
          swaps: [
            { word: "quarterly", replacement: "yearly" },
            { word: "review", replacement: "meeting" },
            { word: "covered", replacement: "discussed" },
          ],
        },
      ],
    });
    const accepted = await rewritePassages([passage], opts({ reword: true }), ask, steps);
    expect(accepted.get(3)).toBe("our yearly meeting discussed the budget and the hiring plan for next year");
    expect(requests.map((r) => r.kind)).toEqual(["passages", "passages", "passages", "passages", "swaps"]);
    expect(requests[3].args.slice(0, 2)).toEqual(["--temp", "1"]);
    // The history keeps only the newest "Only ..." message.
    expect(requests[3].user.match(/Only 0% of the words changed/g)).toHaveLength(1);
    expect([steps.grown, steps.finished]).toEqual([4, 4]);
  });

  it("fails rewording when the word swap does not help either", async () => {
    const text = "our quarterly review covered the budget and the hiring plan for next year";
    const { ask } = scriptedAsk({ passages: () => reply({ 3: text }), swaps: ["no"] });
    await expect(
      rewritePassages([{ id: 3, kind: "paragraph", text }], opts({ reword: true }), ask, counter()),
    ).rejects.toThrow(
      /^Couldn't finish "Reword" on the passage ".*": Only 0% of the words changed\. .* Nothing was copied\.$/,
    );
  });
});
