// Labelled blanks ("[email]", "[phone 2]", "Person A"): recognising them, swapping registered values for them, and
// handing out a stable blank per distinct value.

import { collapseSpaces } from "../structure/text";

/** Letters, digits and underscore: the characters a whole-word match may not touch. */
export const WORD_CHAR = "\\p{L}\\p{N}_";
export const NOT_AFTER_WORD = `(?<![${WORD_CHAR}])`;
export const NOT_BEFORE_WORD = `(?![${WORD_CHAR}])`;

/** A text as a pattern that matches it literally. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const PLACEHOLDER_SOURCE = `\\[\\p{L}[\\p{L} ]*(?: [0-9]+)?\\]|${NOT_AFTER_WORD}Person [A-Z]{1,2}${NOT_BEFORE_WORD}`;

const ONE_PLACEHOLDER = new RegExp(`^(?:${PLACEHOLDER_SOURCE})$`, "u");
const WORD_CHAR_ONE = new RegExp(`[${WORD_CHAR}]`, "u");

export function isPlaceholder(text: string): boolean {
  return ONE_PLACEHOLDER.test(text.trim());
}

export function placeholdersIn(text: string): string[] {
  return text.match(new RegExp(PLACEHOLDER_SOURCE, "gu")) ?? [];
}

/** Each blank's characters become NUL, so searches cannot land in or across one and offsets stay put. */
export function blankPlaceholders(text: string): string {
  return text.replace(new RegExp(PLACEHOLDER_SOURCE, "gu"), (match) => "\0".repeat(match.length));
}

/** Replaces blanks by a space (for substring checks that must ignore them). */
export function spacePlaceholders(text: string): string {
  return text.replace(new RegExp(PLACEHOLDER_SOURCE, "gu"), " ");
}

function isWordChar(char: string | undefined): boolean {
  return char !== undefined && WORD_CHAR_ONE.test(char);
}

function charBefore(text: string, index: number): string | undefined {
  if (index === 0) return undefined;
  const code = text.charCodeAt(index - 1);
  // The low half of a surrogate pair: look at the whole character.
  if (code >= 0xdc00 && code <= 0xdfff && index >= 2) return text.slice(index - 2, index);
  return text[index - 1];
}

function charAt(text: string, index: number): string | undefined {
  if (index >= text.length) return undefined;
  return String.fromCodePoint(text.codePointAt(index)!);
}

/**
 * One left-to-right pass: blanks already in the text are left alone, otherwise the longest key that matches here is
 * replaced. A key that starts (ends) with a word character only matches where no word character precedes (follows),
 * so "Ana" is not replaced inside "Banana". Matching is case-sensitive.
 */
export function replaceTerms(text: string, map: ReadonlyMap<string, string>): string {
  if (map.size === 0) return text;
  const byFirst = new Map<string, string[]>();
  for (const key of map.keys()) {
    if (key === "") continue;
    const list = byFirst.get(key[0]) ?? [];
    list.push(key);
    byFirst.set(key[0], list);
  }
  for (const list of byFirst.values()) list.sort((a, b) => b.length - a.length);
  // Where the blanks of the text start, found once rather than tried at every position.
  const blanks = new Map<number, number>();
  for (const match of text.matchAll(new RegExp(PLACEHOLDER_SOURCE, "gu"))) blanks.set(match.index, match[0].length);
  let out = "";
  let i = 0;
  while (i < text.length) {
    const blank = blanks.get(i);
    if (blank !== undefined) {
      out += text.slice(i, i + blank);
      i += blank;
      continue;
    }
    const key = (byFirst.get(text[i]) ?? []).find(
      (candidate) =>
        text.startsWith(candidate, i) &&
        !(isWordChar(charAt(candidate, 0)) && isWordChar(charBefore(text, i))) &&
        !(isWordChar(charBefore(candidate, candidate.length)) && isWordChar(charAt(text, i + candidate.length))),
    );
    if (key !== undefined) {
      out += map.get(key);
      i += key.length;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

/** Keeps a capital at the start of a text whose first word was replaced by a lower-case one. */
export function matchCase(oldText: string, newText: string): string {
  if (/^\p{Lu}/u.test(oldText) && /^\p{Ll}/u.test(newText)) {
    const first = charAt(newText, 0)!;
    return first.toUpperCase() + newText.slice(first.length);
  }
  return newText;
}

/** Person label n in bijective base 26: 0 is A, 25 is Z, 26 is AA. */
export function personLabel(n: number): string {
  let label = "";
  let rest = n + 1;
  while (rest > 0) {
    rest -= 1;
    label = String.fromCharCode(65 + (rest % 26)) + label;
    rest = Math.floor(rest / 26);
  }
  return "Person " + label;
}

interface Registered {
  value: string;
  kind: string;
}

/** The values found so far, each with the kind it was first found with, in the order they were added. */
export class PlaceholderRegistry {
  private readonly entries: Registered[] = [];
  private readonly known = new Set<string>();

  add(value: string, kind: string): void {
    const text = value.trim();
    if (text.length < 2 || isPlaceholder(text) || this.known.has(text)) return;
    this.known.add(text);
    this.entries.push({ value: text, kind });
  }

  get size(): number {
    return this.entries.length;
  }

  /**
   * Value -> blank for the values that occur in `text`. Blanks the text already holds (from an earlier cleaning, or
   * typed by the user) are taken: a new value never gets one of them, so one blank never stands for two values.
   */
  placeholders(text: string): Map<string, string> {
    const occurring = this.occurring(text);
    const taken = new Set(placeholdersIn(text));
    const kinds = new Map<string, string[]>();
    for (const { value, kind } of occurring) {
      const list = kinds.get(kind) ?? [];
      list.push(value);
      kinds.set(kind, list);
    }
    const map = new Map<string, string>();
    for (const [kind, values] of kinds) {
      if (kind === "name") this.namePlaceholders(values, taken, map);
      else otherPlaceholders(kind, values, taken, map);
    }
    return map;
  }

  /** Kind -> number of distinct blanks this text would get, kinds in order of their first value. */
  counts(text: string): Record<string, number> {
    return this.countBlanks(this.placeholders(text));
  }

  /** Kind -> number of distinct blanks in a map made by `placeholders`. */
  countBlanks(map: ReadonlyMap<string, string>): Record<string, number> {
    const kindOf = new Map(this.entries.map((entry) => [entry.value, entry.kind]));
    const perKind = new Map<string, Set<string>>();
    for (const [value, blank] of map) {
      const kind = kindOf.get(value)!;
      const set = perKind.get(kind) ?? new Set<string>();
      set.add(blank);
      perKind.set(kind, set);
    }
    const counts: Record<string, number> = {};
    for (const [kind, set] of perKind) counts[kind] = set.size;
    return counts;
  }

  // Longest first, each blanked out of a working copy, so a value seen only inside a longer one does not count.
  private occurring(text: string): Registered[] {
    const longestFirst = this.entries.slice().sort((a, b) => b.value.length - a.value.length);
    let copy = text;
    const found = new Set<Registered>();
    for (const entry of longestFirst) {
      if (!copy.includes(entry.value)) continue;
      const next = replaceTerms(copy, new Map([[entry.value, "\0".repeat(entry.value.length)]]));
      if (next !== copy) found.add(entry);
      copy = next;
    }
    return this.entries.filter((entry) => found.has(entry));
  }

  private namePlaceholders(values: readonly string[], taken: ReadonlySet<string>, map: Map<string, string>): void {
    const byWords = values.slice().sort((a, b) => wordsOf(b).length - wordsOf(a).length);
    const assigned: [string, string][] = [];
    let next = 0;
    for (const value of byWords) {
      const within = assigned.find(([longer]) => wordsOf(longer).includes(value));
      let label: string;
      if (within !== undefined) {
        label = within[1];
      } else {
        while (taken.has(personLabel(next))) next += 1;
        label = personLabel(next++);
      }
      assigned.push([value, label]);
      map.set(value, label);
    }
  }
}

function wordsOf(text: string): string[] {
  return collapseSpaces(text).split(" ");
}

function isNumberedBlank(blank: string, kind: string): boolean {
  return blank.startsWith(`[${kind} `) && /^ [0-9]+\]$/.test(blank.slice(kind.length + 1));
}

function otherPlaceholders(
  kind: string,
  values: readonly string[],
  taken: ReadonlySet<string>,
  map: Map<string, string>,
): void {
  const bare = `[${kind}]`;
  const numbered = (n: number) => `[${kind} ${n}]`;
  const kindTaken = taken.has(bare) || [...taken].some((blank) => isNumberedBlank(blank, kind));
  if (values.length === 1 && !kindTaken) {
    map.set(values[0], bare);
    return;
  }
  // A bare blank already in the text reads as the first of its kind, so new values start after it.
  let n = 1;
  for (const value of values) {
    while (taken.has(numbered(n)) || (n === 1 && taken.has(bare))) n += 1;
    map.set(value, numbered(n++));
  }
}
