import { describe, expect, it } from "vitest";
import { listSchema, scriptedAsk } from "./fixtures/scripted-run";
import { CleanerError } from "./errors";
import { confirmDetails, findDetails, findInPassages, FINDING_TASKS, plausibleDetail } from "./hiding";
import type { CurrentPassage } from "./passages";

const [SECRETS, NAMES, CONTACT] = FINDING_TASKS;

const batch: CurrentPassage[] = [
  { id: 4, kind: "paragraph", text: "Mail Ana Lopez at ana@corp.example or call +44 20 7946 0018." },
  { id: 7, kind: "item", text: "Server 2001:db8::1 password Mint-Cobalt7, see [email]" },
];

describe("findInPassages", () => {
  it.each([
    ["ana lopez", "Ana Lopez"],
    ["  MINT-COBALT7 ", "Mint-Cobalt7"],
    ["email", null], // only inside a blank
    ["Ana Lopez at ana@corp.example or call +44 20 7946 0018. Server", null], // across passages
    ["", null],
  ])("%j -> %j", (text, expected) => {
    expect(findInPassages(batch, text)).toBe(expected);
  });

  it("prefers the exact spelling anywhere in the batch to a case-insensitive hit", () => {
    const mail = [{ text: "Write to ana@x.io" }, { text: "Ask Ana" }];
    expect(findInPassages(mail, "Ana")).toBe("Ana");
    expect(findInPassages(mail, "ANA@X.IO")).toBe("ana@x.io");
  });
});

describe("plausibleDetail", () => {
  it.each([
    ["email", "ana@corp.example", true],
    ["email", "ana@corp", false],
    ["email", "a b@corp.example", false],
    ["phone", "+44 20 7946 0018", true],
    ["phone", "call 12345", false],
    ["card number", "4111 1111 1111 1111", true],
    ["card number", "4111 1111", false],
    ["account number", "GB82 WEST 1234 5698", true],
    ["ID number", "AB 123456 C", true],
    ["ID number", "AB 12 34 56 C", false], // five words
    ["ID number", "passport", false],
    ["date of birth", "3 March 1990", true],
    ["date of birth", "1990-03-03", true],
    ["date of birth", "50% by Friday", false],
    ["address", "5 Kings Way", true],
    ["address", "Bristol", false],
    ["name", "Ana Lopez", true],
    ["name", "ana", false],
    ["name", "Agent 47", false],
    ["IP address", "10.0.0.1", true],
    ["IP address", "2001:db8::1", true],
    ["IP address", "fe80::1ff:fe23:4567:890a", true],
    ["IP address", "localhost", false],
    ["connection string", "Server=db;Password=x", true],
    ["connection string", "db.internal", false],
    ["password", "Mint-Cobalt7", true],
    ["password", "x", false],
    ["token", "a".repeat(301), false],
  ])("%s %j: %s", (kind, value, expected) => {
    expect(plausibleDetail(kind, value)).toBe(expected);
  });
});

describe("findDetails", () => {
  it("asks with the task's text, examples, kinds and batch ids, and keeps the passage's own spelling", async () => {
    const { ask, requests } = scriptedAsk({
      found: [
        {
          found: [
            { id: 7, text: "mint-cobalt7", kind: "password" },
            { id: 7, text: "2001:db8::1", kind: "IP address" },
            { id: 4, text: "Ana Lopez", kind: "name" }, // not a kind of this task
            { id: 7, text: "x", kind: "token" }, // implausible
          ],
        },
      ],
    });
    const details = await findDetails(batch, SECRETS, ask);
    expect(details).toEqual([
      { value: "Mint-Cobalt7", kind: "password" },
      { value: "2001:db8::1", kind: "IP address" },
    ]);
    const [request] = requests;
    expect(request.system).toBe("You find details in text and copy them exactly. You never rewrite or explain.");
    expect(request.user.split("\n")).toEqual([
      SECRETS.ask,
      'Copy each one exactly as written, character for character, with the id of its passage and its kind. Skip words in square brackets and names like "Person A": they are already hidden. If there is nothing, return an empty list.',
      "Example passages:",
      "[0] Log in as ops with the password mint-Cobalt7, or use token 4d8e0b6c1a.",
      'Example answer: {"found":[{"id":0,"text":"mint-Cobalt7","kind":"password"},{"id":0,"text":"4d8e0b6c1a","kind":"token"}]}',
      "PASSAGES:",
      "[4] Mail Ana Lopez at ana@corp.example or call +44 20 7946 0018.",
      "[7] Server 2001:db8::1 password Mint-Cobalt7, see [email]",
      "JSON:",
    ]);
    const item = listSchema(request).items;
    expect(item.properties.id).toEqual({ type: "integer", enum: [4, 7] });
    expect(item.properties.kind.enum).toEqual(SECRETS.kinds);
    expect(request.args.slice(0, 6)).toEqual(["--temp", "0", "-s", "1", "-n", "1024"]);
  });

  it("retries once with feedback about text that is not in its passage", async () => {
    const { ask, requests } = scriptedAsk({
      found: [
        { found: [{ id: 4, text: "Anna Lopez", kind: "name" }] },
        { found: [{ id: 4, text: "Ana Lopez", kind: "name" }] },
      ],
    });
    expect(await findDetails(batch, NAMES, ask)).toEqual([{ value: "Ana Lopez", kind: "name" }]);
    expect(requests[1].user).toContain(
      'Example answer: {"found":[{"id":0,"text":"Tom Reed","kind":"name"},{"id":0,"text":"Ana","kind":"name"},{"id":1,"text":"Reed","kind":"name"}]}\nLast time these were not in their passage as written: "Anna Lopez" in [4]. Copy exactly.\nPASSAGES:',
    );
    expect(requests.map((r) => r.args[3])).toEqual(["1", "2"]); // seeds
  });

  it.each([
    [
      "answers that are not JSON",
      ["I found: ana@corp.example", "sure!"],
      /^Couldn't check this for personal details: The model's answer was not valid JSON: .+\. Nothing was copied\.$/,
    ],
    [
      "answers without a list",
      [{ found: "none" }, {}],
      /^Couldn't check this for personal details: the answer had no list\. Nothing was copied\.$/,
    ],
    [
      "answers naming text that is not there",
      [
        { found: [{ id: 4, text: "bob@corp.example", kind: "email" }] },
        { found: [{ id: 9, text: 42, kind: "email" }] },
      ],
      /^Couldn't check this for personal details: 1 item\(s\) were not in their passage as written\. Nothing was copied\.$/,
    ],
  ])("gives up after two %s", async (_, answers, message) => {
    const { ask, requests } = scriptedAsk({ found: answers });
    const failure = await findDetails(batch, CONTACT, ask).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CleanerError);
    expect((failure as CleanerError).cleaner).toBe("personal");
    expect((failure as CleanerError).message).toMatch(message);
    expect(requests).toHaveLength(2);
  });

  it("names secrets in the failure of the secrets task", async () => {
    const { ask } = scriptedAsk({ found: ["no", "no"] });
    await expect(findDetails(batch, SECRETS, ask)).rejects.toThrow(/^Couldn't check this for secrets: /);
  });
});

describe("confirmDetails", () => {
  const births = [
    { value: "3 March 1990", kind: "date of birth" },
    { value: "9 May", kind: "date of birth" },
  ];

  it("asks one numbered question per item and answers the confirmed values", async () => {
    const { ask, requests } = scriptedAsk({
      answers: [
        {
          answers: [
            { n: 0, yes: true },
            { n: 1, yes: false },
            { n: 5, yes: true },
          ],
        },
      ],
    });
    expect(await confirmDetails(batch, births, ask)).toEqual(new Set(["3 March 1990"]));
    expect(requests[0].user.split("\n").slice(0, 3)).toEqual([
      "For each numbered question, answer yes only if the passages clearly say so.",
      '0. Is "3 March 1990" a date of birth (the day someone was born, not a deadline, meeting or other date)?',
      '1. Is "9 May" a date of birth (the day someone was born, not a deadline, meeting or other date)?',
    ]);
    const answers = listSchema(requests[0]);
    expect([answers.minItems, answers.maxItems, answers.items.properties.n.enum]).toEqual([2, 2, [0, 1]]);
  });

  it("ends the cleaning when the answer is unusable", async () => {
    const { ask } = scriptedAsk({ answers: ["yes"] });
    await expect(confirmDetails(batch, births, ask)).rejects.toThrow(
      /^Couldn't check this for personal details: The model's answer was not valid JSON: .*Nothing was copied\.$/,
    );
  });
});
