// Rewriting passages (company smoothing, tone, reword) under rule checks: a rewrite that loses a blank, a name, a
// number or a link, changes the length too much, keeps a stock phrase or a banned company term, or (rewording)
// changes too few words is sent back with the reasons, round after round.

import { modelCall } from "../structure/model";
import { WHITESPACE_CLASS, collapseSpaces, countWords } from "../structure/text";
import type { CleanerId } from "../store/settings";
import { cleanerCatalogue } from "./catalogue";
import { CleanerError, NOTHING_COPIED } from "./errors";
import type { CurrentPassage, PassageKind } from "./passages";
import { numberPassages } from "./passages";
import {
  NOT_AFTER_WORD,
  NOT_BEFORE_WORD,
  blankPlaceholders,
  escapeRegExp,
  matchCase,
  placeholdersIn,
  spacePlaceholders,
} from "./placeholders";
import { idSchema, idsOf, isObject, objectSchema, parseModelJson, type Ask, type Steps } from "./session";

export interface RewriteOptions {
  company: boolean;
  tone: boolean;
  reword: boolean;
  /** Company terms that must not come back; empty unless "company" is chosen. */
  banned: readonly string[];
}

export const stockPhrases: readonly string[] = [
  "delve",
  "delves",
  "delving",
  "tapestry",
  "testament to",
  "in the realm of",
  "ever-evolving",
  "ever-changing",
  "seamless",
  "seamlessly",
  "leverage",
  "leveraging",
  "pivotal",
  "game-changer",
  "game changer",
  "cutting-edge",
  "furthermore",
  "moreover",
  "in conclusion",
  "it's important to note",
  "it is important to note",
  "it's worth noting",
  "it is worth noting",
  "navigate the",
  "navigating the",
  "unlock the",
  "unlocking the",
  "elevate your",
  "embark on",
  "a rich tapestry",
  "in today's fast-paced",
  "in today's digital",
  "plays a crucial role",
  "plays a vital role",
  "a myriad of",
  "underscores",
  "showcasing",
  "foster a",
  "fostering",
  "holistic",
  "synergy",
  "synergies",
];

/** Rewording must change at least this share of the words of a passage of 8 words or more. */
export const MIN_CHANGE = 0.1;
const JUDGED_WORDS = 8;

/** The cleaner whose label a rewriting failure names, and whose working text progress shows. */
export function rewritingCleaner(options: Pick<RewriteOptions, "tone" | "reword">): CleanerId {
  return options.reword ? "reword" : options.tone ? "tone" : "company";
}

const round6 = (value: number) => Math.round(value * 1e6) / 1e6;

// ---- texts ----

const SPACE_RUN = new RegExp(`${WHITESPACE_CLASS}+`, "g");
const DASH = "[\u2013\u2014]";

/** En and em dashes out: a range between numbers keeps a hyphen, every other dash becomes a comma. */
export function removeDashes(text: string): string {
  let out = text.replace(new RegExp(`([0-9])${WHITESPACE_CLASS}*${DASH}${WHITESPACE_CLASS}*(?=[0-9])`, "g"), "$1-");
  out = out.replace(new RegExp(`${WHITESPACE_CLASS}*${DASH}${WHITESPACE_CLASS}*`, "g"), ", ");
  const commaBeforeMark = new RegExp(`,${WHITESPACE_CLASS}*([.,;:!?])`, "g");
  for (let previous = ""; previous !== out;) {
    previous = out;
    out = out.replace(commaBeforeMark, "$1");
  }
  out = out.replace(new RegExp(`^${WHITESPACE_CLASS}*,${WHITESPACE_CLASS}*`), "");
  return out.replace(SPACE_RUN, " ").trim();
}

/** Blanks the model re-cased ("[Email]") get their exact form back; a lost capital at the start is restored. */
export function restorePlaceholders(original: string, candidate: string): string {
  let out = candidate;
  for (const blank of new Set(placeholdersIn(original))) {
    out = out.replace(new RegExp(escapeRegExp(blank), "giu"), blank);
  }
  return matchCase(original, out);
}

/** Lower-cased words with surrounding punctuation stripped. */
export function wordTokens(text: string): string[] {
  return text
    .toLowerCase()
    .split(SPACE_RUN)
    .map((token) => token.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, ""))
    .filter((token) => token !== "");
}

/** The share of the original's words that are not kept in order (1 − LCS / original words). */
export function changeRatio(original: string, rewritten: string): number {
  const a = wordTokens(original);
  const b = wordTokens(rewritten);
  if (a.length === 0) return 0;
  let previous = new Array<number>(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    const row = new Array<number>(b.length + 1).fill(0);
    for (let j = 1; j <= b.length; j++) {
      row[j] = a[i - 1] === b[j - 1] ? previous[j - 1] + 1 : Math.max(previous[j], row[j - 1]);
    }
    previous = row;
  }
  return 1 - previous[b.length] / a.length;
}

const LINK = /https?:\/\/[^\s)]*[^\s).,;:!?]/g;
const EMAIL = new RegExp(`${NOT_AFTER_WORD}[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}${NOT_BEFORE_WORD}`, "gu");
const BACKTICKS = /`[^`]*`/g;
const NUMBER = /[0-9]+(?:[.,:/][0-9]+)*%?/g;
const ACRONYM = new RegExp(`${NOT_AFTER_WORD}\\p{Lu}{2}[\\p{Lu}\\p{N}]*s?${NOT_BEFORE_WORD}`, "gu");
const IDENTIFIER = /(?<![\p{L}\p{N}_-])[\p{L}\p{N}_-]{3,}(?![\p{L}\p{N}_-])/gu;
const MID_SENTENCE_NAME = /(?<=[\p{Ll}\p{Nd},;)] )\p{Lu}[\p{L}'-]*(?: \p{Lu}[\p{L}'-]*)*/gu;
const NAME_KINDS: readonly PassageKind[] = ["paragraph", "item", "caption"];

function isPronounI(word: string): boolean {
  return word === "I" || word.startsWith("I'");
}

/** Exact pieces of a text a rewrite must keep: blanks always; links, numbers, names and terms unless swapping them. */
export function protectedTokens(text: string, kind: PassageKind, keepSpecifics: boolean): string[] {
  const tokens = new Set(placeholdersIn(text));
  if (keepSpecifics) {
    const add = (matches: Iterable<string>) => {
      for (const match of matches) tokens.add(match);
    };
    add(text.match(LINK) ?? []);
    add(text.match(EMAIL) ?? []);
    add(text.match(BACKTICKS) ?? []);
    add(text.match(NUMBER) ?? []);
    add(text.match(ACRONYM) ?? []);
    add((text.match(IDENTIFIER) ?? []).filter((run) => /\p{L}/u.test(run) && /[\p{N}_]/u.test(run)));
    if (NAME_KINDS.includes(kind)) {
      for (const match of text.match(MID_SENTENCE_NAME) ?? []) {
        // "I" and "I'm" start no name; a name ends where such a word begins.
        const words = match.split(" ");
        const cut = words.findIndex(isPronounI);
        const name = (cut === -1 ? words : words.slice(0, cut)).join(" ");
        if (name !== "") tokens.add(name);
      }
    }
  }
  return [...tokens];
}

/** Words of a text that may be swapped: not part of a protected piece; longer words first. */
export function swapCandidates(text: string, kind: PassageKind, keepSpecifics: boolean): string[] {
  const protectedWords = new Set(protectedTokens(text, kind, keepSpecifics).flatMap(wordTokens));
  const seen = new Set<string>();
  for (const token of wordTokens(text)) {
    if (/\p{L}/u.test(token) && !protectedWords.has(token)) seen.add(token);
  }
  const all = [...seen];
  return [...all.filter((token) => token.length > 3), ...all.filter((token) => token.length <= 3)];
}

function stockPhraseIn(text: string): string | undefined {
  const lower = text.toLowerCase();
  return stockPhrases.find((phrase) => new RegExp(`(?<!\\p{L})${escapeRegExp(phrase)}(?!\\p{L})`, "u").test(lower));
}

function hasStockPhrase(text: string, phrase: string): boolean {
  return new RegExp(`(?<!\\p{L})${escapeRegExp(phrase)}(?!\\p{L})`, "u").test(text.toLowerCase());
}

function blankLabel(blank: string): string | null {
  const match = /^\[(.*?)(?: [0-9]+)?\]$/.exec(blank);
  return match === null ? null : match[1].toLowerCase();
}

/** The problems of a rewrite, in the words sent back to the model; none means it is accepted. */
export function checkRewrite(
  original: string,
  candidate: string,
  kind: PassageKind,
  options: RewriteOptions,
): string[] {
  if (candidate.trim() === "") return ["It came back empty. Rewrite the whole passage."];
  const problems: string[] = [];
  const d = countWords(original);
  const h = countWords(candidate);
  if (d >= 6 && (h < 0.5 * d || h > 1.8 * d)) {
    problems.push(`It has ${h} words but the original has ${d}. Keep about the same length and every point.`);
  } else if (d < 6 && h > d + 4) {
    const what = kind === "heading" ? "heading" : "label";
    problems.push(`It turned a ${d}-word ${what} into ${h} words. Keep it short.`);
  }
  const keepSpecifics = !options.company;
  const originalWords = blankPlaceholders(original).toLowerCase();
  const candidateLower = candidate.toLowerCase();
  for (const token of protectedTokens(original, kind, keepSpecifics)) {
    if (candidate.includes(token)) continue;
    const label = blankLabel(token);
    if (label !== null && originalWords.includes(label) && candidateLower.includes(label)) continue;
    problems.push(`It dropped or changed "${token}". Keep it exactly as written.`);
  }
  if (options.tone) {
    const phrase = stockPhraseIn(candidate);
    if (phrase !== undefined) {
      const verb = hasStockPhrase(original, phrase) ? "still uses" : "uses";
      problems.push(`It ${verb} "${phrase}", which sounds machine-written. Say it in plain words.`);
    }
  }
  if (options.reword && d >= JUDGED_WORDS) {
    const ratio = round6(changeRatio(original, candidate));
    if (ratio < MIN_CHANGE) {
      const n = Math.max(2, Math.ceil(round6(2 * MIN_CHANGE * d)));
      const choices = swapCandidates(original, kind, keepSpecifics).slice(0, 16);
      const from = choices.length > 0 ? ", choosing from: " + choices.map((word) => `"${word}"`).join(", ") : "";
      problems.push(
        `Only ${Math.round(100 * ratio)}% of the words changed. Replace or reorder at least ${n} words${from}.`,
      );
    }
  }
  if (options.company) {
    const plain = spacePlaceholders(candidate).toLowerCase();
    const term = options.banned.find((banned) => plain.includes(banned.toLowerCase()));
    if (term !== undefined) problems.push(`It still says "${term}". Use a generic description instead.`);
  }
  return problems;
}

// ---- requests ----

const REWRITE_SYSTEM =
  "You are a careful editor. You rewrite passages exactly as instructed and answer with JSON only.";
const SWAP_SYSTEM = "You are a careful editor. You answer with JSON only.";

const INSTRUCTIONS = {
  company:
    "Specific company details in this text have been swapped for generic ones. Make each passage read naturally as " +
    "a story about a generic company: smooth any awkward wording left by the swaps, and replace anything still " +
    "specific (exact figures, internal names, precise processes or settings) with a generic equivalent. Never bring " +
    "a specific detail back.",
  tone:
    "Make it read as if a person wrote it, not a language model. Never use em dashes or en dashes: use commas, full " +
    "stops or brackets. Avoid stock phrases such as " +
    stockPhrases
      .slice(0, 18)
      .map((phrase) => `"${phrase}"`)
      .join(", ") +
    ". No lists of three added for rhythm, no rhetorical questions, fewer adverbs, plain verbs. Mix short and long " +
    "sentences. Use contractions where they sound natural.",
  reword:
    "Reword it: change at least one word in five (aim for a quarter of the words) using synonyms, a different order " +
    "of clauses and a different sentence structure, while keeping the meaning.",
};

/** Per passage: the returned text, or the reason the whole answer was unusable. */
export type GroupAnswer = { texts: Map<number, string> } | { error: string };

export async function rewriteGroup(
  group: readonly CurrentPassage[],
  options: RewriteOptions,
  ask: Ask,
  round: number,
  history: ReadonlyMap<number, readonly string[]>,
): Promise<GroupAnswer> {
  const keepLine =
    '- Keep anything in square brackets, and names like "Person A", exactly as written.' +
    (options.company
      ? ""
      : " Keep names of people, places, products and organisations, numbers, URLs and technical terms exactly as " +
        "written.");
  const earlier = group
    .filter((passage) => (history.get(passage.id) ?? []).length > 0)
    .map(
      (passage) =>
        `Passage [${passage.id}] earlier tries: ${history.get(passage.id)!.join(" ")} Fix all of these at once.`,
    );
  const user = [
    "Rewrite each passage below.",
    ...(["company", "tone", "reword"] as const).filter((id) => options[id]).map((id) => INSTRUCTIONS[id]),
    "Always:",
    "- Keep the meaning and every fact. Add nothing: no new facts, opinions, greetings or summaries.",
    keepLine,
    "- Keep about the same length, the same language and any list or heading style. A short heading or label may " +
      "stay as it is.",
    "- Return every passage id exactly once, with its rewritten text.",
    ...earlier,
    "PASSAGES:",
    numberPassages(group),
    "",
    "JSON:",
  ].join("\n");
  const words = group.reduce((sum, passage) => sum + countWords(passage.text), 0);
  const schema = objectSchema({
    passages: {
      type: "array",
      items: objectSchema({ id: idSchema(idsOf(group)), text: { type: "string" } }),
      minItems: group.length,
      maxItems: group.length,
    },
  });
  const output = await ask(
    modelCall({
      system: REWRITE_SYSTEM,
      user,
      schema,
      temperature: options.tone || options.reword ? Math.min(10, 7 + round) / 10 : 0.3,
      seed: 1 + round,
      maxTokens: Math.min(4096, Math.round(2.6 * words) + 300),
    }),
  );
  let answer: unknown;
  try {
    answer = parseModelJson(output);
  } catch (error) {
    return { error: (error as Error).message };
  }
  const texts = new Map<number, string>();
  const entries = isObject(answer) && Array.isArray(answer.passages) ? answer.passages : [];
  for (const entry of entries) {
    if (!isObject(entry) || typeof entry.id !== "number" || texts.has(entry.id)) continue;
    texts.set(entry.id, typeof entry.text === "string" ? entry.text : "");
  }
  return { texts };
}

const PARTICLES = "over|up|off|out|down|away|back";
const DOUBLED = /(?<![\p{L}\p{N}_])([\p{L}\p{N}_'-]+) \1(?![\p{L}\p{N}_])/giu;
const SINGLE_WORD = /^[\p{L}'-]+$/u;

function doubledWords(text: string): Set<string> {
  return new Set([...text.matchAll(DOUBLED)].map((match) => match[1].toLowerCase()));
}

/** Words that belong to a phrasal verb ("takes over", "sign-off") are not swapped on their own. */
function phraseWords(text: string): Set<string> {
  const words = new Set<string>();
  const pattern = new RegExp(`([\\p{L}\\p{N}']+)[ -](${PARTICLES})(?!\\p{L})`, "gu");
  for (const match of text.toLowerCase().matchAll(pattern)) {
    words.add(match[1]);
    words.add(match[2]);
  }
  return words;
}

/** The last resort of rewording: the model picks single-word replacements, applied here by rule. */
export async function swapWords(passage: CurrentPassage, options: RewriteOptions, ask: Ask): Promise<string | null> {
  const excluded = phraseWords(passage.text);
  const candidates = swapCandidates(passage.text, passage.kind, !options.company).filter((word) => !excluded.has(word));
  const needed = Math.ceil(round6(MIN_CHANGE * countWords(passage.text))) + 1;
  if (candidates.length < needed) return null;
  const schema = objectSchema({
    swaps: {
      type: "array",
      items: objectSchema({ word: { enum: candidates }, replacement: { type: "string" } }),
      minItems: needed,
      maxItems: Math.min(candidates.length, needed + 2),
    },
  });
  const user = [
    `Choose ${needed} different words from WORDS and give each a one-word replacement of the same kind (a noun for ` +
      "a noun, a verb for a verb in the same tense), so the sentence stays grammatical and means the same with no " +
      'other change. Skip words that are part of a phrase such as "takes over" or "sign-off".',
    "SENTENCE: " + passage.text,
    "WORDS: " + candidates.join(", "),
    "",
    "JSON:",
  ].join("\n");
  const output = await ask(
    modelCall({ system: SWAP_SYSTEM, user, schema, temperature: 0.5, seed: 11, maxTokens: 400 }),
  );
  let answer: unknown;
  try {
    answer = parseModelJson(output);
  } catch {
    return null;
  }
  const swaps = isObject(answer) && Array.isArray(answer.swaps) ? answer.swaps : [];
  let text = passage.text;
  let kept = 0;
  const swapped = new Set<string>();
  for (const swap of swaps) {
    if (!isObject(swap) || typeof swap.word !== "string" || typeof swap.replacement !== "string") continue;
    const word = swap.word;
    if (swapped.has(word) || !candidates.includes(word)) continue;
    let replacement = collapseSpaces(swap.replacement);
    if (!SINGLE_WORD.test(replacement) || replacement.toLowerCase() === word.toLowerCase()) continue;
    const match = new RegExp(`${NOT_AFTER_WORD}${escapeRegExp(word)}${NOT_BEFORE_WORD}`, "iu").exec(text);
    if (match === null) continue;
    if (/^\p{Lu}/u.test(match[0])) replacement = replacement[0].toUpperCase() + replacement.slice(1);
    const next = text.slice(0, match.index) + replacement + text.slice(match.index + match[0].length);
    const before = doubledWords(text);
    if ([...doubledWords(next)].some((doubled) => !before.has(doubled))) continue;
    text = next;
    swapped.add(word);
    kept += 1;
  }
  return kept > 0 ? text : null;
}

function excerpt(text: string): string {
  return text.length <= 60 ? text : text.slice(0, 57) + "...";
}

/** History of one passage after a round: repeated and superseded "Only ..." messages go, the newest 4 stay. */
function nextHistory(earlier: readonly string[], problems: readonly string[]): string[] {
  const newOnly = problems.some((problem) => problem.startsWith("Only "));
  const kept = earlier.filter((message) => !problems.includes(message) && !(newOnly && message.startsWith("Only ")));
  return [...kept, ...problems].slice(-4);
}

/**
 * Rewrites a batch in rounds until every passage passes the checks: rounds 0 and 1 send the pending passages
 * together, later rounds one by one, each with its earlier problems. Rewording ends with a word-swap request.
 * Answers passage id -> accepted text, or fails naming the first passage that could not be finished.
 */
export async function rewritePassages(
  batch: readonly CurrentPassage[],
  options: RewriteOptions,
  ask: Ask,
  steps: Steps,
): Promise<Map<number, string>> {
  const failing = rewritingCleaner(options);
  const rounds = options.reword ? 4 : 3;
  let pending = batch.slice();
  const accepted = new Map<number, string>();
  const history = new Map<number, string[]>();
  const latest = new Map<number, string[]>();
  for (let round = 0; round < rounds && pending.length > 0; round++) {
    const groups = round < 2 ? [pending] : pending.map((passage) => [passage]);
    if (round >= 1) steps.grow(groups.length);
    const still: CurrentPassage[] = [];
    for (const group of groups) {
      const answer = await rewriteGroup(group, options, ask, round, history);
      for (const passage of group) {
        let problems: string[];
        let candidate = "";
        if ("error" in answer) {
          problems = [answer.error];
        } else if (!answer.texts.has(passage.id)) {
          problems = ["It was missing from your answer."];
        } else {
          candidate = restorePlaceholders(passage.text, answer.texts.get(passage.id)!.replace(SPACE_RUN, " ").trim());
          if (options.tone) candidate = removeDashes(candidate);
          problems = checkRewrite(passage.text, candidate, passage.kind, options);
        }
        if (problems.length === 0) {
          accepted.set(passage.id, candidate);
        } else {
          still.push(passage);
          latest.set(passage.id, problems);
          history.set(passage.id, nextHistory(history.get(passage.id) ?? [], problems));
        }
      }
      if (round >= 1) steps.done();
    }
    pending = still;
  }
  if (options.reword && pending.length > 0) {
    steps.grow(pending.length);
    const still: CurrentPassage[] = [];
    for (const passage of pending) {
      const swapped = await swapWords(passage, options, ask);
      steps.done();
      if (swapped !== null) {
        const problems = checkRewrite(passage.text, swapped, passage.kind, options);
        if (problems.length === 0) {
          accepted.set(passage.id, swapped);
          continue;
        }
        latest.set(passage.id, problems);
      }
      still.push(passage);
    }
    pending = still;
  }
  if (pending.length > 0) {
    const first = pending[0];
    const label = cleanerCatalogue.find((cleaner) => cleaner.id === failing)!.label;
    throw new CleanerError(
      failing,
      `Couldn't finish "${label}" on the passage "${excerpt(first.text)}": ` +
        `${(latest.get(first.id) ?? []).join(" ")} ${NOTHING_COPIED}`,
    );
  }
  return accepted;
}
