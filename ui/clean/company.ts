// Making a text about any company: the model lists organisation-specific details with generic stand-ins, checked
// against the text, and they are swapped in (plus e-mail addresses and links at the company's own domains).

import { countWords } from "../structure/text";
import { CleanerError, NOTHING_COPIED } from "./errors";
import { askForList, findInPassages } from "./hiding";
import type { CurrentPassage } from "./passages";
import { escapeRegExp, placeholdersIn } from "./placeholders";
import { idSchema, idsOf, objectSchema, type Ask } from "./session";

/** Exact text in the passage -> generic replacement, in the order found; the first replacement found wins. */
export type CompanyTerms = Map<string, string>;

export interface CompanyTerm {
  value: string;
  generic: string;
}

const COMPANY_SYSTEM =
  "You protect companies from leaks. You copy details exactly and suggest generic replacements. You never explain.";

const PROMPT_VARIANTS: readonly (readonly string[])[] = [
  [
    "Imagine this text leaked. List every specific detail in it that would identify the organisation or give away " +
      "its plans or trade secrets:",
    "- money amounts, prices, revenue, costs, margins, headcounts, volumes and other business figures",
    "- dates, quarters and deadlines tied to plans, launches or deals",
    "- specific places, markets, offices and sites",
    "- people named with their role at the organisation",
    "- specific processes, formulas, settings or technical details that would be a trade secret",
    "- the organisation's own name and anything else that points to it",
    "Only list what is specific to this organisation and its plans. Ordinary words (even capitalised ones such as " +
      "table headers like Owner, Status or Monthly), common job titles, general technical terms, usernames, port " +
      "numbers and passwords are not company details.",
  ],
  [
    "List every name of an organisation or a thing in the passages below, including in headings: companies (the " +
      "writer's own, customers, partners, suppliers, investors, competitors), brands, products, projects and " +
      "codenames, internal tools, systems and teams.",
    "Not people's names, not ordinary words (even capitalised ones such as table headers like Owner, Plan or " +
      "Monthly, or common plan names like Pro), not general technology names such as Postgres or Excel.",
  ],
];

const REPLACEMENT_INSTRUCTION =
  "For each one give a generic replacement that keeps its role in the story and fits the sentence, for example: " +
  '"Northwind Traders" -> "the company", "Project Falcon" -> "the new product", "Globex" -> "a large customer", ' +
  '"$4.2M" -> "a seven-figure sum", "Q3 2027" -> "next year", "Germany" -> "a new market", "Dana Wu, our CTO" -> ' +
  '"the CTO". A person becomes their role only when the text states it, otherwise "a colleague". A replacement ' +
  'must stay true to the original: keep a figure\'s rough size ("£18,400" -> "a five-figure sum") and a customer a ' +
  "customer.";

const SKIP_HIDDEN =
  'Skip words in square brackets and names like "Person A": they are already hidden. Copy each detail exactly as ' +
  "it appears, with the id of its passage. If there is nothing, return an empty list.";

function hasPlaceholder(text: string): boolean {
  return placeholdersIn(text).length > 0;
}

/** One pass of company finding over a batch (with one retry); the pass picks the prompt variant. */
export async function findCompanyTerms(
  batch: readonly CurrentPassage[],
  ask: Ask,
  pass: number,
): Promise<CompanyTerm[]> {
  const schema = objectSchema({
    terms: {
      type: "array",
      items: objectSchema({ id: idSchema(idsOf(batch)), text: { type: "string" }, generic: { type: "string" } }),
    },
  });
  const items = await askForList(batch, ask, {
    system: COMPANY_SYSTEM,
    instructions: [...PROMPT_VARIANTS[pass % 2], REPLACEMENT_INSTRUCTION, SKIP_HIDDEN],
    schema,
    maxTokens: 1536,
    key: "terms",
    noList: "terms is not a list",
    // A second answer that still names text not in the passage loses those terms instead of failing.
    lenient: true,
    fail: (reason) => new CleanerError("company", `Couldn't find the company details: ${reason}. ${NOTHING_COPIED}`),
  });
  const terms: CompanyTerm[] = [];
  for (const item of items) {
    if (typeof item.text !== "string" || typeof item.generic !== "string") continue;
    const value = findInPassages(batch, item.text);
    if (value === null) continue;
    const generic = item.generic.trim();
    if (value.length < 2 || hasPlaceholder(value) || countWords(value) > 8 || generic === "") continue;
    if (generic.toLowerCase().includes(value.toLowerCase())) continue;
    terms.push({ value, generic });
  }
  return terms;
}

const LEADING_ARTICLE = /^(?:a|an|the|another|some)\s+/;

/**
 * Different things given the same generic become distinguishable: two customers both made "a large customer" become
 * "large customer A" and "large customer B". A name and the same name with a suffix stay together under one letter.
 */
export function letterSharedGenerics(terms: ReadonlyMap<string, string>): CompanyTerms {
  const out: CompanyTerms = new Map(terms);
  const groups = new Map<string, string[]>();
  for (const [value, generic] of terms) {
    if (/[0-9]/.test(value)) continue;
    const key = generic.trim().toLowerCase();
    const list = groups.get(key) ?? [];
    list.push(value);
    groups.set(key, list);
  }
  for (const [generic, values] of groups) {
    const clusters: string[][] = [];
    for (const value of values) {
      const lower = value.toLowerCase();
      const cluster = clusters.find((members) =>
        members.some((member) => member.toLowerCase().includes(lower) || lower.includes(member.toLowerCase())),
      );
      if (cluster) cluster.push(value);
      else clusters.push([value]);
    }
    if (clusters.length < 2) continue;
    const base = generic.replace(LEADING_ARTICLE, "");
    clusters.forEach((members, k) => {
      for (const value of members) out.set(value, `${base} ${String.fromCharCode(65 + (k % 26))}`);
    });
  }
  return out;
}

/**
 * A company later named by its first word alone in mid-sentence ("Northwind Traders" ... "with Northwind") gets that
 * word as a term too. A first word at the start of a sentence is no evidence: it may be an ordinary word.
 */
export function addFirstWordAliases(terms: ReadonlyMap<string, string>, texts: readonly string[]): CompanyTerms {
  const out: CompanyTerms = new Map(terms);
  for (const [term, generic] of terms) {
    const words = term.trim().split(/\s+/);
    if (words.length < 2 || /[0-9]/.test(term)) continue;
    const first = words[0];
    if (!/^\p{Lu}[\p{L}'-]{2,}$/u.test(first) || out.has(first)) continue;
    const mention = new RegExp(
      `(?<=[\\p{Ll}\\p{Nd},;)] )${escapeRegExp(first)}(?![\\p{L}'-]| ${escapeRegExp(words[1])})`,
      "u",
    );
    if (texts.some((text) => mention.test(text))) out.set(first, generic);
  }
  return out;
}

const EMAIL = /(?<![\p{L}\p{N}_])[A-Za-z0-9._%+-]+@([A-Za-z0-9.-]+\.[A-Za-z]{2,})(?![\p{L}\p{N}_])/gu;
const LINK = /(?:https?:\/\/|www\.)[^\s)]*/g;

function reduced(text: string): string {
  return text.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase();
}

/** E-mail addresses and links at a term's own domain would name the company again: they become blanks. */
export function maskTermContacts(text: string, termKeys: Iterable<string>): string {
  const keys = [...termKeys].map(reduced).filter((key) => key.length >= 3);
  if (keys.length === 0) return text;
  const names = (value: string) => keys.some((key) => value.includes(key));
  const masked = text.replace(EMAIL, (email, domain: string) => (names(reduced(domain)) ? "[email]" : email));
  return masked.replace(LINK, (found) => {
    const link = found.replace(/[.,;:!?)]+$/, "");
    if (link === "" || !names(reduced(link))) return found;
    return "[link]" + found.slice(link.length);
  });
}

/** Everything phase B needs from the pipeline. */
export interface CompanyRun {
  ask: Ask;
  step(): void;
}

/**
 * Finds the company terms over two passes of the batches, drops those that are table headers, and answers the
 * final terms (with letters and first-word aliases).
 */
export async function findAllCompanyTerms(
  batches: readonly (readonly CurrentPassage[])[],
  headerCells: readonly string[],
  allTexts: readonly string[],
  run: CompanyRun,
): Promise<CompanyTerms> {
  let terms: CompanyTerms = new Map();
  for (let pass = 0; pass < 2; pass++) {
    for (const batch of batches) {
      for (const term of await findCompanyTerms(batch, run.ask, pass)) {
        if (!terms.has(term.value)) terms.set(term.value, term.generic);
      }
      run.step();
    }
  }
  const headers = new Set(headerCells.map((text) => text.trim().toLowerCase()));
  for (const value of [...terms.keys()]) if (headers.has(value.trim().toLowerCase())) terms.delete(value);
  terms = letterSharedGenerics(terms);
  return addFirstWordAliases(terms, allTexts);
}
