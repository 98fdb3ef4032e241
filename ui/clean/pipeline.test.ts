import { beforeEach, describe, expect, it } from "vitest";
import { renderParts } from "../render/render";
import { getCapture, insertCapture, setCleaned, type Capture, type CleanedVersion } from "../store/captures";
import type { DatabaseHandle } from "../store/database";
import { createTestDatabase } from "../test-support/migrations";
import { block, heading, paragraph, part } from "../test-support/parts";
import type { Block, Line, Part } from "../structure/tree";
import { CleanAbortedError, CleanerError } from "./errors";
import { scriptedRun, type SeenRequest } from "./fixtures/scripted-run";
import { cleanCapture, cleanParts } from "./pipeline";
import type { CleanerProgress } from "./session";
import { cleaningSummary, progressLine } from "./summary";

function table(rows: string[][]): Block {
  let id = 100;
  const cells: Line[][] = rows.map((row, r) =>
    row.map((text, c) => ({
      id: id++,
      text,
      raw: text,
      box: { x: 0.1 + 0.4 * c, y: 0.5 + 0.05 * r, w: 0.3, h: 0.04 },
    })),
  );
  return { type: "table", lines: cells.flat(), rows: cells };
}

const plain = (parts: readonly Part[]) => renderParts(parts, "plain").text;

/** A model that lists every occurrence of the given names, as the names task asks. */
function namesIn(names: readonly string[]) {
  return (request: SeenRequest) => {
    if (!request.user.startsWith("List every person's name")) return { found: [] };
    const found = [];
    for (const [id, text] of request.passages) {
      for (const name of names) if (text.includes(name)) found.push({ id, text: name, kind: "name" });
    }
    return { found };
  };
}

const handover = () => [
  part([
    heading("Ops handover"),
    paragraph("Tom Reed rotated the key AKIAIOSFODNN7EXAMPLE yesterday.", "Mail ana@x.io if it fails."),
    block("list", ["- Reed owns the VPN at 10.0.0.7", "- Ask Ana about ana@x.io and bob@x.io"]),
  ]),
  part([
    table([
      ["Owner", "Contact"],
      ["Tom Reed", "+44 20 7946 0018"],
    ]),
    block("code", ["export PASSWORD=hunter2!"]),
  ]),
];

describe("cleanParts", () => {
  it("hides every secret and personal detail with one blank per value, numbered across passages and parts", async () => {
    const { run, requests } = scriptedRun({ found: namesIn(["Tom Reed", "Reed", "Ana"]) });
    const progress: CleanerProgress[] = [];
    const parts = handover();
    const { parts: cleaned, report } = await cleanParts(parts, ["personal", "secrets"], {
      run,
      onProgress: (p) => progress.push(p),
    });
    expect(plain(cleaned)).toBe(
      [
        "Ops handover",
        "Person A rotated the key [API key] yesterday. Mail [email 1] if it fails.",
        "- Person A owns the VPN at [IP address]\n- Ask Person B about [email 1] and [email 2]",
        "Owner\tContact\nPerson A\t[phone]",
        "export PASSWORD=[password]",
      ].join("\n\n"),
    );
    expect(report).toEqual({
      cleaners: ["personal", "secrets"],
      replaced: { "API key": 1, email: 2, "IP address": 1, phone: 1, password: 1, name: 2 },
      terms: 0,
      rewritten: 0,
      changed: null,
    });
    expect(cleaningSummary(report)).toBe("8 details hidden");
    // The original is untouched.
    expect(parts).toEqual(handover());
    // One batch, three finding tasks in their fixed order, whatever order the cleaners came in.
    expect(requests.map((r) => r.user.split(" ").slice(0, 4).join(" "))).toEqual([
      "List every secret in",
      "List every person's name",
      "List every personal contact",
    ]);
    expect(progress.map(progressLine)).toEqual([
      "Hiding secrets · 1 of 3",
      "Hiding secrets · 2 of 3",
      "Hiding personal details · 2 of 3",
      "Hiding personal details · 3 of 3",
      "Hiding personal details · 3 of 3",
    ]);
    expect(progress.at(-1)).toEqual({ cleaner: "personal", done: 3, total: 3 });
  });

  it("treats blanks already in the text as taken and counts only the new ones", async () => {
    const parts = [
      part([paragraph("Earlier mail went to [email] and Person A."), paragraph("Now: carol@x.io, Dan Ray")]),
    ];
    const { run } = scriptedRun({ found: namesIn(["Dan Ray"]) });
    const { parts: cleaned, report } = await cleanParts(parts, ["personal"], { run });
    expect(plain(cleaned)).toBe("Earlier mail went to [email] and Person A.\n\nNow: [email 2], Person B");
    expect(report.replaced).toEqual({ email: 1, name: 1 });
  });

  it("asks for confirmation before hiding a date of birth and grows the expected steps", async () => {
    const parts = [part([paragraph("Born 3 March 1990, starts 9 May 2025.")])];
    const { run, requests } = scriptedRun({
      found: (request) =>
        request.user.startsWith("List every personal contact")
          ? {
              found: [
                { id: 0, text: "3 March 1990", kind: "date of birth" },
                { id: 0, text: "9 May 2025", kind: "date of birth" },
              ],
            }
          : { found: [] },
      answers: [
        {
          answers: [
            { n: 0, yes: true },
            { n: 1, yes: false },
          ],
        },
      ],
    });
    const progress: CleanerProgress[] = [];
    const { parts: cleaned } = await cleanParts(parts, ["personal"], { run, onProgress: (p) => progress.push(p) });
    expect(plain(cleaned)).toBe("Born [date of birth], starts 9 May 2025.");
    expect(requests.map((r) => r.kind)).toEqual(["found", "found", "answers"]);
    expect(progress.at(-1)).toEqual({ cleaner: "personal", done: 3, total: 3 });
  });

  it("hides first and rewords afterwards whatever the order given, keeping the blanks", async () => {
    const text = "Moreover our key AKIAIOSFODNN7EXAMPLE was rotated by the whole team on Friday after the audit.";
    const { run, requests } = scriptedRun({
      passages: (request) => ({
        passages: [...request.passages].map(([id, shown]) => ({
          id,
          text: shown.replace("Moreover our", "Also, our").replace("rotated by the whole team", "changed by everyone"),
        })),
      }),
    });
    const { parts: cleaned, report } = await cleanParts([part([paragraph(text)])], ["reword", "secrets"], { run });
    expect(requests.map((r) => r.kind)).toEqual(["found", "passages"]);
    expect(requests[1].user).toContain("[0] Moreover our key [API key] was rotated");
    expect(plain(cleaned)).toBe("Also, our key [API key] was changed by everyone on Friday after the audit.");
    expect(report.cleaners).toEqual(["reword", "secrets"]);
    expect(report.rewritten).toBe(1);
    expect(report.changed).toBeCloseTo(5 / 16);
    expect(cleaningSummary(report)).toBe("1 detail hidden · 1 passage rewritten · 31% of words changed");
  });

  it("makes company specifics generic, keeps table headers, and keeps them out of rewrites", async () => {
    const parts = [
      part([
        heading("Northwind Traders plan"),
        paragraph(
          "Northwind Traders will enter Germany in Q3 2027, and later talks with Northwind continue. " +
            "Contact sales@northwind.com for the details of the plan.",
        ),
        table([
          ["Owner", "Status"],
          ["Dana", "Open"],
        ]),
      ]),
    ];
    const { run, requests } = scriptedRun({
      terms: [
        {
          terms: [
            { id: 1, text: "Northwind Traders", generic: "the company" },
            { id: 1, text: "Germany", generic: "a new market" },
            { id: 1, text: "Q3 2027", generic: "next year" },
            { id: 2, text: "Owner", generic: "the lead" },
          ],
        },
        { terms: [{ id: 1, text: "Northwind Traders", generic: "a firm" }] },
      ],
      passages: [
        (() => ({
          passages: [{ id: 1, text: "Northwind will enter a new market next year. Mail [email] for details." }],
        }))(),
      ],
    });
    const { parts: cleaned, report } = await cleanParts(parts, ["company"], { run });
    expect(plain(cleaned)).toBe(
      [
        "The company plan",
        "The company will enter a new market in next year, and later talks with the company continue. " +
          "Contact [email] for the details of the plan.",
        "Owner\tStatus\nDana\tOpen",
      ].join("\n\n"),
    );
    expect(report.terms).toBe(4); // three found plus the first-word alias "Northwind"
    expect(requests.map((r) => r.kind)).toEqual(["terms", "terms", "passages", "passages"]);
    expect(requests[3].user).toContain('It still says "Northwind". Use a generic description instead.');
    expect(cleaningSummary(report)).toBe("4 company specifics made generic");
  });

  it("makes no request for text without letters or digits", async () => {
    const parts = [part([paragraph("* * *"), block("list", ["- ---", "- ..."])])];
    const { run, requests } = scriptedRun();
    const { parts: cleaned, report } = await cleanParts(parts, ["secrets", "personal", "company", "tone", "reword"], {
      run,
    });
    expect(requests).toEqual([]);
    expect(cleaned).toEqual(parts);
    expect(cleaningSummary(report)).toBe("Nothing needed changing");
  });

  it.each([
    [
      "a timeout",
      "Structuring took too long and was stopped.",
      "Structuring took too long and was stopped. Nothing was copied.",
    ],
    [
      "a missing model",
      "The on-device model is not installed yet.",
      "The on-device model is not installed yet. Nothing was copied.",
    ],
    [
      "a crash",
      "The model runtime stopped: out of memory",
      "The model runtime stopped: out of memory. Nothing was copied.",
    ],
  ])("ends at once on %s of the runner, in its own words", async (_, native, message) => {
    const { run, requests } = scriptedRun({ found: [{ fail: native }] });
    const failure = await cleanParts(handover(), ["secrets"], { run }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CleanerError);
    expect((failure as CleanerError).message).toBe(message);
    expect((failure as CleanerError).cleaner).toBe("secrets");
    expect(requests).toHaveLength(1);
  });
});

describe("cleanCapture", () => {
  let db: DatabaseHandle;
  let capture: Capture;

  beforeEach(async () => {
    ({ db } = await createTestDatabase());
    const id = await insertCapture(db, { parts: handover(), format: "plain" });
    capture = (await getCapture(db, id))!;
  });

  const earlier: CleanedVersion = {
    cleaners: ["tone"],
    parts: [part([paragraph("earlier")])],
    report: { cleaners: ["tone"], replaced: {}, terms: 0, rewritten: 1, changed: null },
    at: "2025-01-01T00:00:00.000Z",
  };

  it("stores the cleaned version of the original parts and answers the capture as read back", async () => {
    await setCleaned(db, capture.id, earlier);
    const { run } = scriptedRun();
    const result = await cleanCapture(db, (await getCapture(db, capture.id))!, ["secrets"], {
      run,
      now: () => new Date("2025-06-01T10:00:00.123Z"),
    });
    const stored = (await getCapture(db, capture.id))!;
    expect(result).toEqual(stored);
    expect(Object.keys(stored.cleaned!)).toEqual(["cleaners", "parts", "report", "at"]);
    expect(stored.cleaned!.at).toBe("2025-06-01T10:00:00.123Z");
    expect(plain(stored.cleaned!.parts)).toContain("export PASSWORD=[password]");
    expect(stored.parts).toEqual(handover());
    expect(stored.plainText).toBe(capture.plainText);
  });

  it("removes the cleaned version when no cleaner is given", async () => {
    await setCleaned(db, capture.id, earlier);
    const result = await cleanCapture(db, capture, [], { run: scriptedRun().run });
    expect(result.cleaned).toBe(null);
    expect((await getCapture(db, capture.id))!.cleaned).toBe(null);
  });

  it("keeps the stored row exactly as it was when the cleaning fails or is stopped mid-way", async () => {
    await setCleaned(db, capture.id, earlier);
    const [before] = await db.select("SELECT * FROM captures WHERE id = ?", [capture.id]);

    const failing = scriptedRun({ found: ["not json", "still not json"] });
    await expect(cleanCapture(db, capture, ["secrets"], { run: failing.run })).rejects.toThrow(
      /^Couldn't check this for secrets: The model's answer was not valid JSON/,
    );

    const stop = new AbortController();
    const stopped = scriptedRun({
      found: () => {
        // The user stops while this request runs: its answer is dropped.
        stop.abort();
        return { found: [{ id: 1, text: "Tom Reed", kind: "name" }] };
      },
    });
    const failure = await cleanCapture(db, capture, ["secrets", "personal"], {
      run: stopped.run,
      signal: stop.signal,
    }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CleanAbortedError);
    expect((failure as Error).message).toBe("Stopped. Nothing was copied.");
    expect(stopped.requests).toHaveLength(1);

    // A signal already set sends nothing at all.
    const idle = scriptedRun();
    await expect(cleanCapture(db, capture, ["secrets"], { run: idle.run, signal: stop.signal })).rejects.toThrow(
      "Stopped. Nothing was copied.",
    );
    expect(idle.requests).toHaveLength(0);

    expect(await db.select("SELECT * FROM captures WHERE id = ?", [capture.id])).toEqual([before]);
  });
});
