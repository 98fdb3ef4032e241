// Cleaning a 2,000-word capture: the fixed patterns alone (no model), and the whole pipeline per cleaner over a model
// that answers at once and accepts every first rewrite, with the number of model requests each cleaner makes.
// Run: npx vitest bench --run ui/bench/clean.bench.ts

import { bench, describe } from "vitest";
import { collectPassages, hideByPatterns, cleanParts, type CleanOptions } from "../clean";
import { scriptedRun, type SeenRequest } from "../clean/fixtures/scripted-run";
import { countTreeWords } from "../structure/text";
import type { Block, Line, Part } from "../structure/tree";
import type { CleanerId } from "../store/settings";
import { part } from "../test-support/parts";

const WORDS = (
  "the team agreed to move the billing service before the audit and review every open ticket with support while " +
  "finance checks the numbers for next quarter so that nobody waits on approvals or missing access later"
).split(" ");
const DETAILS = [
  "Mail ana.lopez@example.com",
  "call +44 20 7946 0018",
  "host 10.20.30.40",
  "key AKIAIOSFODNN7EXAMPLE",
  "card 4111 1111 1111 1111",
  "password=Mint-Cobalt7",
  "token ghp_1A2b3C4d5E6f7G8h9I0jKlMnOpQrStUvWxYz",
  "IBAN GB82 WEST 1234 5698 7654 32",
];

let seed = 7;
const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
const sentence = (n: number) => Array.from({ length: n }, () => WORDS[next() % WORDS.length]).join(" ");

/** About 2,000 words of headings, paragraphs, lists, a table and code, with a detail to hide every few lines. */
function makeCapture(target: number): Part[] {
  const blocks: Block[] = [];
  let id = 0;
  let detail = 0;
  const line = (text: string): Line => ({
    id: id++,
    text,
    raw: text,
    box: { x: 0.05, y: 0.01 * (id % 90), w: 0.8, h: 0.01 },
  });
  const withDetail = (text: string) => `${text} ${DETAILS[detail++ % DETAILS.length]}.`;
  while (countTreeWords(blocks) < target) {
    const kind = blocks.length % 6;
    if (kind === 0) blocks.push({ type: "heading", level: 2, lines: [line(`Section ${blocks.length} notes`)] });
    else if (kind === 1 || kind === 4) {
      blocks.push({ type: "paragraph", lines: [line(withDetail(sentence(18))), line(sentence(16) + ".")] });
    } else if (kind === 2) {
      blocks.push({
        type: "list",
        lines: [1, 2, 3].map((k) => line(`- ${k === 2 ? withDetail(sentence(6)) : sentence(7)}`)),
      });
    } else if (kind === 3) {
      const rows = [
        [line("Owner"), line("Status"), line("Notes")],
        [line("Tom Reed"), line("Open"), line(sentence(6))],
      ];
      blocks.push({ type: "table", lines: rows.flat(), rows });
    } else {
      blocks.push({ type: "code", lines: [line("export DB_PASSWORD=s3cr3t-Value"), line("  run --host 10.0.0.5")] });
    }
  }
  return [part(blocks)];
}

const parts = makeCapture(2000);
const passages = collectPassages(parts);
const texts = new Map(passages.map((passage) => [passage.id, passage.text]));

// Accepts the first rewrite: every third plain lower-case word outside a blank reversed, everything else kept.
function cooperative(request: SeenRequest) {
  if (request.kind !== "passages") return { [request.kind]: [] };
  return {
    passages: [...request.passages].map(([id, text]) => {
      let k = 0;
      let inBlank = false;
      const words = text.split(" ").map((word) => {
        if (word.startsWith("[")) inBlank = true;
        const swap = !inBlank && /^[a-z]{4,}$/.test(word) && k++ % 3 === 0;
        if (word.includes("]")) inBlank = false;
        return swap ? [...word].reverse().join("") : word;
      });
      return { id, text: words.join(" ") };
    }),
  };
}

function options(): { options: CleanOptions; requests: SeenRequest[] } {
  const { run, requests } = scriptedRun({ found: cooperative, terms: cooperative, passages: cooperative });
  return { options: { run }, requests };
}

const CHOICES: CleanerId[][] = [
  ["secrets"],
  ["personal"],
  ["company"],
  ["tone"],
  ["reword"],
  ["secrets", "personal", "company", "tone", "reword"],
];

const counts: string[] = [];
for (const cleaners of CHOICES) {
  const { options: o, requests } = options();
  await cleanParts(parts, cleaners, o);
  counts.push(`${cleaners.join("+").padEnd(38)} ${String(requests.length).padStart(3)} requests`);
}
console.log(
  `Capture: ${countTreeWords(parts[0].blocks)} words, ${passages.length} passages. Model requests per cleaner ` +
    `(every answer accepted at the first try):\n  ${counts.join("\n  ")}`,
);

describe("clean a 2,000-word capture", () => {
  bench("fixed patterns only (secrets + personal, no model)", () => {
    hideByPatterns(texts, ["secrets", "personal"]);
  });

  for (const cleaners of CHOICES) {
    bench(`pipeline with an instant model: ${cleaners.join("+")}`, async () => {
      await cleanParts(parts, cleaners, options().options);
    });
  }
});
