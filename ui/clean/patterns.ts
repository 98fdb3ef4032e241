// Fixed patterns for secrets and personal details: decided without the model, applied to every passage.

import { WHITESPACE_CLASS } from "../structure/text";
import { NOT_AFTER_WORD, NOT_BEFORE_WORD } from "./placeholders";

export interface Span {
  start: number;
  end: number;
  kind: string;
}

export const SECRET_KINDS = [
  "password",
  "API key",
  "token",
  "private key",
  "connection string",
  "secret",
  "IP address",
] as const;

export const PERSONAL_KINDS = [
  "name",
  "email",
  "phone",
  "address",
  "ID number",
  "card number",
  "account number",
  "date of birth",
] as const;

interface Rule {
  kind: string;
  pattern: RegExp;
  /** A literal every match contains, checked first because most texts hold none. */
  hint?: string;
  /** The capture group that is the secret; the whole match when absent. */
  group?: number;
  check?: (match: string) => boolean;
}

// The shared whitespace characters, bare, for use inside other character classes.
const WS = WHITESPACE_CLASS.slice(1, -1);
const word = (body: string) => new RegExp(`${NOT_AFTER_WORD}(?:${body})${NOT_BEFORE_WORD}`, "gu");

// Vendor prefixes as the vendors document them for their credentials.
const SECRET_RULES: Rule[] = [
  {
    kind: "private key",
    pattern: /-----(?:BEGIN|END) (?:[A-Z]+ )*PRIVATE KEY-----/g,
    hint: "PRIVATE KEY",
  },
  // AWS access key ids: AKIA for long-term keys, ASIA for temporary ones.
  { kind: "API key", pattern: word("(?:AKIA|ASIA)[A-Z0-9]{16}") },
  // GitHub personal, OAuth, user-to-server, server-to-server and refresh tokens.
  { kind: "token", pattern: word("gh[pousr]_[A-Za-z0-9]{30,}"), hint: "gh" },
  { kind: "token", pattern: word("github_pat_[A-Za-z0-9_]{22,}"), hint: "github_pat_" },
  { kind: "token", pattern: word("glpat-[A-Za-z0-9_-]{20,}"), hint: "glpat-" },
  // Slack bot, user, app-level, refresh and legacy session tokens.
  { kind: "token", pattern: word("xox[bpars]-[A-Za-z0-9-]{10,}"), hint: "xox" },
  { kind: "API key", pattern: word("(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{16,}"), hint: "k_" },
  { kind: "secret", pattern: word("whsec_[A-Za-z0-9]{20,}"), hint: "whsec_" },
  { kind: "API key", pattern: word("AIza[A-Za-z0-9_-]{35}"), hint: "AIza" },
  // OpenAI keys (sk-, project keys sk-proj-) and Anthropic keys (sk-ant-). The key may run on into word characters,
  // but it must start a word: "task-force-planning-notes-2024" holds no key.
  { kind: "API key", pattern: new RegExp(`${NOT_AFTER_WORD}sk-(?:proj-|ant-)?[A-Za-z0-9_-]{20,}`, "gu"), hint: "sk-" },
  // A JSON Web Token: the header segment starts with the base64url form of '{"'.
  {
    kind: "token",
    pattern: new RegExp(`${NOT_AFTER_WORD}eyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}`, "gu"),
    hint: "eyJ",
  },
  { kind: "token", pattern: new RegExp(`Bearer[${WS}]+([A-Za-z0-9._~+/-]{16,}=*)`, "dgu"), group: 1, hint: "Bearer" },
  {
    kind: "connection string",
    pattern: new RegExp(`[A-Za-z][A-Za-z0-9+.-]*://[^${WS}:@/]+:[^${WS}@/]+@[^${WS}"'<>]*`, "giu"),
    hint: "://",
  },
  // "apikey" is both in the list and the joined spelling of "api key"; one alternative serves both.
  {
    kind: "password",
    pattern: new RegExp(
      `${NOT_AFTER_WORD}(?:password|passwd|pwd|passcode|secret|client_secret|apikey|token|` +
        `api[_-]?key|access[_-]?token|auth[_-]?token|refresh[_-]?token|private[_-]?key)${NOT_BEFORE_WORD}` +
        `["']?[${WS}]*[:=][${WS}]*["']?([^${WS}"',;]{4,})`,
      "dgiu",
    ),
    group: 1,
  },
  {
    kind: "IP address",
    pattern: word("(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])"),
  },
];

const ENTROPY_RUN = /[A-Za-z0-9+/_-]{32,}={0,2}/g;

/** Shannon entropy in bits per character. */
export function entropy(text: string): number {
  const counts = new Map<string, number>();
  for (const char of text) counts.set(char, (counts.get(char) ?? 0) + 1);
  let bits = 0;
  const length = [...text].length;
  for (const n of counts.values()) {
    const p = n / length;
    bits -= p * Math.log2(p);
  }
  return bits;
}

function looksRandom(run: string): boolean {
  return /[a-z]/.test(run) && /[A-Z]/.test(run) && /[0-9]/.test(run) && entropy(run) >= 4;
}

/** Counting from the right, every second digit doubled (less 9 above 9); the sum divides by 10. */
export function luhnValid(digits: string): boolean {
  if (!/^[0-9]{13,19}$/.test(digits)) return false;
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = digits.charCodeAt(digits.length - 1 - i) - 48;
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

/** ISO 7064 mod 97: the first four characters moved to the end, letters as 10..35, the number modulo 97 is 1. */
export function ibanValid(text: string): boolean {
  const compact = text.replace(/ /g, "");
  if (compact.length < 15 || compact.length > 34 || !/^[A-Z0-9]+$/.test(compact)) return false;
  const moved = compact.slice(4) + compact.slice(0, 4);
  let rest = 0;
  for (const char of moved) {
    const value = char >= "A" ? char.charCodeAt(0) - 55 : char.charCodeAt(0) - 48;
    rest = value >= 10 ? (rest * 100 + value) % 97 : (rest * 10 + value) % 97;
  }
  return rest === 1;
}

function digitCount(text: string): number {
  return text.replace(/[^0-9]/g, "").length;
}

// The phone rule once also excluded "four digits, hyphen, two digits, hyphen, two digits" (dates); such a text has
// 8 digits and never reaches the 9 the rule needs, so that exclusion is not written out.
function plausiblePhone(match: string): boolean {
  const digits = digitCount(match);
  return digits >= 9 && digits <= 15 && !/^[0-9.]+$/.test(match);
}

const PERSONAL_RULES: Rule[] = [
  { kind: "email", pattern: word("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"), hint: "@" },
  {
    kind: "card number",
    pattern: word("[0-9](?:[ -]?[0-9]){12,18}"),
    check: (match) => luhnValid(match.replace(/[ -]/g, "")),
  },
  {
    kind: "account number",
    pattern: word("[A-Z]{2}[0-9]{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?"),
    check: ibanValid,
  },
  { kind: "ID number", pattern: word("[0-9]{3}-[0-9]{2}-[0-9]{4}"), hint: "-" },
  // A British National Insurance number: no D, F, I, Q, U or V in the prefix.
  { kind: "ID number", pattern: word("[A-CEGHJ-PR-TW-Z]{2}(?: ?[0-9]{2}){3}(?: ?[A-D])?") },
  {
    kind: "phone",
    pattern: new RegExp(
      `(?<![\\p{L}\\p{N}_+])(?:\\+[0-9]{1,3}[ .-]?)?(?:\\([0-9]{1,5}\\)[ .-]?)?[0-9]{2,6}(?:[ .-][0-9]{2,6}){1,4}` +
        NOT_BEFORE_WORD,
      "gu",
    ),
    check: plausiblePhone,
  },
];

function runRules(text: string, rules: readonly Rule[]): Span[] {
  const spans: Span[] = [];
  for (const rule of rules) {
    if (rule.hint !== undefined && !text.includes(rule.hint)) continue;
    rule.pattern.lastIndex = 0;
    for (const match of text.matchAll(rule.pattern)) {
      if (rule.check && !rule.check(match[0])) continue;
      // Rules that take only part of the match carry the "d" flag, which gives the group's own offsets.
      const [start, end] =
        rule.group === undefined ? [match.index, match.index + match[0].length] : match.indices![rule.group]!;
      spans.push({ start, end, kind: rule.kind });
    }
  }
  return spans;
}

/**
 * Overlapping spans become one that covers all of them, so every character any rule found stays hidden. The merged
 * span keeps the kind of its longest member (the first of equals): that match describes most of what is hidden, and
 * a short match inside it (an address inside a connection string) is the less telling label.
 */
export function mergeSpans(spans: readonly Span[]): Span[] {
  const sorted = spans
    .map((span, order) => ({ span, order }))
    .sort((a, b) => a.span.start - b.span.start || b.span.end - a.span.end || a.order - b.order)
    .map(({ span }) => span);
  const kept: { span: Span; longest: number }[] = [];
  for (const span of sorted) {
    const last = kept[kept.length - 1];
    if (last === undefined || span.start >= last.span.end) {
      kept.push({ span: { ...span }, longest: span.end - span.start });
      continue;
    }
    last.span.end = Math.max(last.span.end, span.end);
    if (span.end - span.start > last.longest) {
      last.longest = span.end - span.start;
      last.span.kind = span.kind;
    }
  }
  return kept.map(({ span }) => span);
}

export function detectSecrets(text: string): Span[] {
  const spans = runRules(text, SECRET_RULES);
  for (const match of text.matchAll(ENTROPY_RUN)) {
    if (looksRandom(match[0])) spans.push({ start: match.index, end: match.index + match[0].length, kind: "secret" });
  }
  return mergeSpans(spans);
}

export function detectPersonal(text: string): Span[] {
  return mergeSpans(runRules(text, PERSONAL_RULES));
}
