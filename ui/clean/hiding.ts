// Hiding secrets and personal details: fixed patterns, then finding requests whose answers are checked against the
// text before anything is replaced, then one labelled blank per distinct value.

import { modelCall } from "../structure/model";
import { splitWords } from "../structure/text";
import type { CleanerId } from "../store/settings";
import { CleanerError, NOTHING_COPIED } from "./errors";
import { batchPassages, numberPassages, type CurrentPassage } from "./passages";
import { detectPersonal, detectSecrets, PERSONAL_KINDS, SECRET_KINDS } from "./patterns";
import {
  blankPlaceholders,
  escapeRegExp,
  isPlaceholder,
  matchCase,
  PlaceholderRegistry,
  replaceTerms,
} from "./placeholders";
import { idSchema, idsOf, isObject, objectSchema, parseModelJson, type Ask } from "./session";

export interface FindingTask {
  id: "secrets" | "names" | "contact";
  cleaner: CleanerId;
  kinds: readonly string[];
  ask: string;
  examplePassages: readonly string[];
  exampleAnswer: string;
}

export interface Detail {
  value: string;
  kind: string;
}

const exampleAnswer = (found: { id: number; text: string; kind: string }[]) => JSON.stringify({ found });

export const FINDING_TASKS: readonly FindingTask[] = [
  {
    id: "secrets",
    cleaner: "secrets",
    kinds: SECRET_KINDS,
    ask:
      "List every secret in the passages below: passwords, passcodes and PINs, API keys, access tokens, private " +
      "keys, signing or client secrets, recovery codes, connection strings that contain a password, and IP " +
      "addresses. Copy only the secret value itself, not the words around it.",
    examplePassages: ["[0] Log in as ops with the password mint-Cobalt7, or use token 4d8e0b6c1a."],
    exampleAnswer: exampleAnswer([
      { id: 0, text: "mint-Cobalt7", kind: "password" },
      { id: 0, text: "4d8e0b6c1a", kind: "token" },
    ]),
  },
  {
    id: "names",
    cleaner: "personal",
    kinds: ["name"],
    ask:
      "List every person's name in the passages below: full names, first names on their own and surnames on " +
      "their own. Only people: not companies, products, places, teams or job titles.",
    examplePassages: ["[0] Ask Tom Reed or Ana at Globex about the Paris office.", "[1] Reed said the board agreed."],
    exampleAnswer: exampleAnswer([
      { id: 0, text: "Tom Reed", kind: "name" },
      { id: 0, text: "Ana", kind: "name" },
      { id: 1, text: "Reed", kind: "name" },
    ]),
  },
  {
    id: "contact",
    cleaner: "personal",
    kinds: PERSONAL_KINDS.filter((kind) => kind !== "name"),
    ask:
      "List every personal contact or identity detail in the passages below: email addresses, phone numbers, " +
      "street or postal addresses, ID numbers (passport, national insurance, social security, tax, licence, " +
      "employee), payment card numbers, bank account numbers and dates of birth. A date only counts if it is " +
      "someone's date of birth, never a deadline or a meeting. Names are not needed.",
    examplePassages: ["[0] Reach me on 020 7946 0018 or at 5 Kings Way, Bristol BS1 4DJ. Due by 9 May."],
    exampleAnswer: exampleAnswer([
      { id: 0, text: "020 7946 0018", kind: "phone" },
      { id: 0, text: "5 Kings Way, Bristol BS1 4DJ", kind: "address" },
    ]),
  },
];

/** The finding tasks the chosen cleaners need, in their fixed order. */
export function findingTasks(cleaners: readonly CleanerId[]): FindingTask[] {
  return FINDING_TASKS.filter((task) => cleaners.includes(task.cleaner));
}

const FIND_SYSTEM = "You find details in text and copy them exactly. You never rewrite or explain.";
const CONFIRM_SYSTEM = "You answer yes or no questions about a text, strictly.";
const MONTH_WORD = /(?<!\p{L})(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)/iu;
const NUMERIC_DATE = /[0-9]{1,4}[./-][0-9]{1,2}[./-][0-9]{1,4}/;

/** A cheap sanity check of a value the model says is of this kind. */
export function plausibleDetail(kind: string, value: string): boolean {
  const text = value.trim();
  if (text.length < 2 || text.length > 300) return false;
  const digits = text.replace(/[^0-9]/g, "").length;
  const words = splitWords(text).length;
  switch (kind) {
    case "email": {
      const at = text.split("@");
      if (at.length !== 2 || at[0] === "" || at[1] === "" || /\s/.test(text)) return false;
      const dot = at[1].indexOf(".");
      return dot > 0 && at[1].lastIndexOf(".") < at[1].length - 1;
    }
    case "phone":
      return digits >= 7 && digits <= 15 && !/\p{L}{2}/u.test(text);
    case "card number":
      return digits >= 13 && digits <= 19 && /^[0-9\s-]+$/.test(text);
    case "account number":
      return digits >= 6 && /^[\p{L}0-9\s-]+$/u.test(text);
    case "ID number":
      return digits >= 1 && words <= 4;
    case "date of birth":
      return digits >= 1 && !text.includes("%") && (MONTH_WORD.test(text) || NUMERIC_DATE.test(text));
    case "address":
      return words >= 2;
    case "name":
      return /^\p{Lu}/u.test(text) && words <= 5 && digits === 0;
    case "IP address":
      return /^[0-9]{1,3}(?:\.[0-9]{1,3}){3}$/.test(text) || /^[0-9A-Fa-f:]{6,}$/.test(text);
    case "connection string":
      return text.includes("://") || text.includes("=");
    default:
      return !/\s/.test(text) || words <= 6;
  }
}

/**
 * The passage's own spelling of a text the model copied, searched in each passage of the batch (never inside a
 * blank). The id the model gave is not trusted. An exact spelling anywhere in the batch wins over a case-insensitive
 * one: otherwise the name "Ana" would be taken as "ana" from an earlier "ana@x.io", fail as a name and stay visible.
 */
export function findInPassages(batch: readonly { text: string }[], text: string): string | null {
  const needle = text.trim();
  if (needle === "") return null;
  const texts = batch.map((passage) => [passage.text, blankPlaceholders(passage.text)] as const);
  if (texts.some(([, blanked]) => blanked.includes(needle))) return needle;
  const pattern = new RegExp(escapeRegExp(needle), "iu");
  for (const [original, blanked] of texts) {
    const match = pattern.exec(blanked);
    if (match !== null) return original.slice(match.index, match.index + match[0].length);
  }
  return null;
}

function findingSchema(batch: readonly CurrentPassage[], kinds: readonly string[]): object {
  return objectSchema({
    found: {
      type: "array",
      items: objectSchema({ id: idSchema(idsOf(batch)), text: { type: "string" }, kind: { enum: [...kinds] } }),
    },
  });
}

function findingInstructions(task: FindingTask): string[] {
  return [
    task.ask,
    "Copy each one exactly as written, character for character, with the id of its passage and its kind. Skip " +
      'words in square brackets and names like "Person A": they are already hidden. If there is nothing, return ' +
      "an empty list.",
    "Example passages:",
    ...task.examplePassages,
    "Example answer: " + task.exampleAnswer,
  ];
}

interface Listed {
  id: unknown;
  text: unknown;
  kind?: unknown;
  generic?: unknown;
}

/** The items whose text is nowhere in the batch, and the feedback line that tells the model about them. */
function missingItems(
  batch: readonly { text: string }[],
  items: readonly Listed[],
): {
  missing: Listed[];
  feedback: string;
} {
  const missing = items.filter((item) => typeof item.text !== "string" || findInPassages(batch, item.text) === null);
  const feedback =
    "Last time these were not in their passage as written: " +
    missing.map((item) => `"${String(item.text)}" in [${String(item.id)}]`).join(", ") +
    ". Copy exactly.";
  return { missing, feedback };
}

/** The entries of the list `key` of a model answer; fails with `noList` when the answer has no such list. */
function readList(output: string, key: string, noList: string): Listed[] {
  const answer = parseModelJson(output);
  if (!isObject(answer) || !Array.isArray(answer[key])) throw new Error(noList);
  return answer[key].map((item) => (isObject(item) ? (item as unknown as Listed) : { id: undefined, text: undefined }));
}

export interface ListRequest {
  system: string;
  /** The lines above the passages. */
  instructions: readonly string[];
  schema: object;
  maxTokens: number;
  /** The answer's list and the reason given when it has none. */
  key: string;
  noList: string;
  /** A second answer that still names text not in the batch is kept; the caller drops those items. */
  lenient: boolean;
  /** The error that ends the cleaning when no answer was kept. */
  fail(reason: string): Error;
}

/**
 * Asks for a list of texts copied from the batch, once more when the answer is unusable or names text the batch does
 * not hold, telling the model which. Failures of the run itself are not retried.
 */
export async function askForList(batch: readonly CurrentPassage[], ask: Ask, list: ListRequest): Promise<Listed[]> {
  let feedback = "";
  let failure = "";
  for (let attempt = 0; attempt < 2; attempt++) {
    const user = [...list.instructions, feedback, "PASSAGES:", numberPassages(batch), "JSON:"]
      .filter((line) => line !== "")
      .join("\n");
    const output = await ask(
      modelCall({
        system: list.system,
        user,
        schema: list.schema,
        maxTokens: list.maxTokens,
        seed: 1 + attempt,
        temperature: 0,
      }),
    );
    let items: Listed[];
    try {
      items = readList(output, list.key, list.noList);
    } catch (error) {
      failure = (error as Error).message;
      continue;
    }
    const check = missingItems(batch, items);
    if (check.missing.length === 0 || (list.lenient && attempt > 0)) return items;
    failure = `${check.missing.length} item(s) were not in their passage as written`;
    feedback = check.feedback;
  }
  throw list.fail(failure);
}

function couldNotCheck(cleaner: CleanerId, reason: string): CleanerError {
  const what = cleaner === "personal" ? "personal details" : "secrets";
  return new CleanerError(cleaner, `Couldn't check this for ${what}: ${reason}. ${NOTHING_COPIED}`);
}

/** One finding request (with one retry), its answer checked against the batch. */
export async function findDetails(batch: readonly CurrentPassage[], task: FindingTask, ask: Ask): Promise<Detail[]> {
  const items = await askForList(batch, ask, {
    system: FIND_SYSTEM,
    instructions: findingInstructions(task),
    schema: findingSchema(batch, task.kinds),
    maxTokens: 1024,
    key: "found",
    noList: "the answer had no list",
    lenient: false,
    fail: (reason) => couldNotCheck(task.cleaner, reason),
  });
  const details: Detail[] = [];
  for (const item of items) {
    const value = findInPassages(batch, item.text as string)!;
    const kind = item.kind;
    if (typeof kind !== "string" || !task.kinds.includes(kind)) continue;
    if (isPlaceholder(value) || !plausibleDetail(kind, value)) continue;
    details.push({ value, kind });
  }
  return details;
}

function confirmSchema(count: number): object {
  return objectSchema({
    answers: {
      type: "array",
      items: objectSchema({ n: idSchema(Array.from({ length: count }, (_, n) => n)), yes: { type: "boolean" } }),
      minItems: count,
      maxItems: count,
    },
  });
}

/** Asks once whether each item really is what the model said (used for dates of birth); answers the confirmed values. */
export async function confirmDetails(
  batch: readonly CurrentPassage[],
  items: readonly Detail[],
  ask: Ask,
): Promise<Set<string>> {
  const questions = items.map((item, n) => {
    const note =
      item.kind === "date of birth" ? " (the day someone was born, not a deadline, meeting or other date)" : "";
    return `${n}. Is "${item.value}" a ${item.kind}${note}?`;
  });
  const request = modelCall({
    system: CONFIRM_SYSTEM,
    user: [
      "For each numbered question, answer yes only if the passages clearly say so.",
      ...questions,
      "PASSAGES:",
      numberPassages(batch),
      "",
      "JSON:",
    ].join("\n"),
    schema: confirmSchema(items.length),
    maxTokens: 512,
  });
  const output = await ask(request);
  let answer: unknown;
  try {
    answer = parseModelJson(output);
  } catch (error) {
    throw couldNotCheck("personal", (error as Error).message);
  }
  if (!isObject(answer) || !Array.isArray(answer.answers)) throw couldNotCheck("personal", "the answer had no list");
  const confirmed = new Set<string>();
  for (const entry of answer.answers) {
    if (!isObject(entry) || entry.yes !== true) continue;
    const n = entry.n;
    if (typeof n === "number" && Number.isInteger(n) && n >= 0 && n < items.length) confirmed.add(items[n].value);
  }
  return confirmed;
}

/** What the hiding phase needs from the pipeline. */
export interface HidingRun {
  ask: Ask;
  /** Shows a finding task's cleaner as the one at work. */
  switchTo(cleaner: CleanerId): void;
  grow(count: number): void;
  done(): void;
  /** Marks one batch finished and reports progress. */
  step(): void;
}

/** Registers every pattern match of the chosen cleaners in the passages' current texts. */
export function registerPatterns(
  registry: PlaceholderRegistry,
  texts: Iterable<string>,
  cleaners: readonly CleanerId[],
): void {
  const secrets = cleaners.includes("secrets");
  const personal = cleaners.includes("personal");
  for (const text of texts) {
    if (secrets) for (const span of detectSecrets(text)) registry.add(text.slice(span.start, span.end), span.kind);
    if (personal) for (const span of detectPersonal(text)) registry.add(text.slice(span.start, span.end), span.kind);
  }
}

export interface Hidden {
  /** Passage id -> new text, for every passage given. */
  texts: Map<number, string>;
  replaced: Record<string, number>;
}

/** Swaps every registered value for its blank, numbered over all the texts together. */
export function replaceRegistered(registry: PlaceholderRegistry, texts: ReadonlyMap<number, string>): Hidden {
  const all = [...texts.values()].join("\n");
  const blanks = registry.placeholders(all);
  const out = new Map<number, string>();
  for (const [id, text] of texts) out.set(id, matchCase(text, replaceTerms(text, blanks)));
  return { texts: out, replaced: registry.countBlanks(blanks) };
}

/** The patterns alone, without any model request. */
export function hideByPatterns(texts: ReadonlyMap<number, string>, cleaners: readonly CleanerId[]): Hidden {
  const registry = new PlaceholderRegistry();
  registerPatterns(registry, texts.values(), cleaners);
  return replaceRegistered(registry, texts);
}

/** The hiding phase over all passages (id -> current text); `usable` are those worth a request. */
export async function hideDetails(
  texts: ReadonlyMap<number, string>,
  usable: readonly CurrentPassage[],
  cleaners: readonly CleanerId[],
  run: HidingRun,
): Promise<Hidden> {
  const registry = new PlaceholderRegistry();
  registerPatterns(registry, texts.values(), cleaners);
  const batches = batchPassages(usable);
  for (const task of findingTasks(cleaners)) {
    run.switchTo(task.cleaner);
    for (const batch of batches) {
      let details = await findDetails(batch, task, run.ask);
      const births = details.filter((detail) => detail.kind === "date of birth");
      if (births.length > 0) {
        run.grow(1);
        const confirmed = await confirmDetails(batch, births, run.ask);
        details = details.filter((detail) => detail.kind !== "date of birth" || confirmed.has(detail.value));
        run.done();
      }
      for (const detail of details) registry.add(detail.value, detail.kind);
      run.step();
    }
  }
  return replaceRegistered(registry, texts);
}
