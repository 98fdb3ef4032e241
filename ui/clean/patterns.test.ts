import { describe, expect, it } from "vitest";
import { detectPersonal, detectSecrets, entropy, ibanValid, luhnValid, mergeSpans, type Span } from "./patterns";

/** The hidden pieces of a text with their kinds. */
function found(detect: (text: string) => Span[], text: string): [string, string][] {
  return detect(text).map((span) => [text.slice(span.start, span.end), span.kind]);
}

describe("detectSecrets", () => {
  it.each([
    // private keys: only the boundary line
    ["-----BEGIN RSA PRIVATE KEY-----\nMIIB", "-----BEGIN RSA PRIVATE KEY-----", "private key"],
    ["x -----END OPENSSH PRIVATE KEY----- y", "-----END OPENSSH PRIVATE KEY-----", "private key"],
    ["-----BEGIN PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----", "private key"],
    // vendor keys and tokens
    ["aws_access_key_id AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE", "API key"],
    ["temporary ASIAY34FZKBOKMUTVV7A here", "ASIAY34FZKBOKMUTVV7A", "API key"],
    ["ghp_1A2b3C4d5E6f7G8h9I0jKlMnOpQrStUvWxYz", "ghp_1A2b3C4d5E6f7G8h9I0jKlMnOpQrStUvWxYz", "token"],
    ["use gho_abcdefghijklmnopqrstuvwxyz0123 now", "gho_abcdefghijklmnopqrstuvwxyz0123", "token"],
    ["github_pat_11ABCDEFG0_abcdefghijklmnop", "github_pat_11ABCDEFG0_abcdefghijklmnop", "token"],
    ["glpat-abcdefghij-klmnopqrst", "glpat-abcdefghij-klmnopqrst", "token"],
    ["SLACK=xoxb-123456789012-abcdefghij", "xoxb-123456789012-abcdefghij", "token"],
    ["stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc.", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "API key"],
    ["pk_test_TYooMQauvdEDq54NiTphI7jx", "pk_test_TYooMQauvdEDq54NiTphI7jx", "API key"],
    ["whsec_abcdefghij0123456789KLMN", "whsec_abcdefghij0123456789KLMN", "secret"],
    ["key AIzaSyA-1234567890abcdefghijklmnopqrstu", "AIzaSyA-1234567890abcdefghijklmnopqrstu", "API key"],
    ["sk-proj-abcdefghijklmnopqrstuvwxyz012345", "sk-proj-abcdefghijklmnopqrstuvwxyz012345", "API key"],
    ["anthropic sk-ant-api03-abcdefghij_klmnopqrst", "sk-ant-api03-abcdefghij_klmnopqrst", "API key"],
    [
      "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U end",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U",
      "token",
    ],
    ["Authorization: Bearer abcdefghijklmnop1234==", "abcdefghijklmnop1234==", "token"],
    // connection strings
    [
      "DATABASE_URL=postgres://admin:s3cret@db.example.com:5432/app rest",
      "postgres://admin:s3cret@db.example.com:5432/app",
      "connection string",
    ],
    ['"mongodb+srv://u:p@cluster0.mongodb.net/x"', "mongodb+srv://u:p@cluster0.mongodb.net/x", "connection string"],
    // key = value: only the value
    ['password = "hunter22"', "hunter22", "password"],
    ["API_KEY=abcd1234;", "abcd1234", "password"],
    ["client_secret: 'xyz123abc'", "xyz123abc", "password"],
    ["Access-Token:   tok_9f8e7d", "tok_9f8e7d", "password"],
    // addresses
    ["ssh 10.0.0.255 now", "10.0.0.255", "IP address"],
    ["gateway 192.168.1.1.", "192.168.1.1", "IP address"],
    // random-looking runs
    ["blob Zq8Xv2Lm9Rt4Wk7Pn3Hs6Jd1Fg5Bc0Ya2 end", "Zq8Xv2Lm9Rt4Wk7Pn3Hs6Jd1Fg5Bc0Ya2", "secret"],
  ])("finds the secret in %j", (text, value, kind) => {
    expect(found(detectSecrets, text)).toEqual([[value, kind]]);
  });

  it.each([
    "-----BEGIN PUBLIC KEY-----",
    "AKIAIOSFODNN7EXAMPLEX is one character too long",
    "ghp_short1234",
    "task-force-planning-meeting-notes-2024 is a slug, not a key",
    "pwd: abc",
    "password: the usual",
    "version 256.1.1.1 and 1.2.3",
    // 40 lower-case hex digits: no upper-case letter
    "commit 3f786850e387550fdab836ed7e6dc881de23001b",
    // mixed case but far too regular to be random
    "AAAAAAAAAAaaaaaaaaaa1111111111AAAAAAAAAA",
  ])("leaves %j alone", (text) => {
    expect(detectSecrets(text)).toEqual([]);
  });

  it("hides every character of partly overlapping matches", () => {
    // The bearer token runs into the URL (neither pattern stops at "/"); alone, either match would leave part of
    // the other visible.
    const text = "Authorization: Bearer AbCdEfGh12345678/postgres://svc:hunter22@db.internal/prod";
    const spans = detectSecrets(text);
    expect(spans).toEqual([{ start: text.indexOf("AbCd"), end: text.length, kind: "connection string" }]);
  });
});

describe("detectPersonal", () => {
  it.each([
    ["write to jane.doe+test@example.co.uk.", "jane.doe+test@example.co.uk", "email"],
    ["card 4111 1111 1111 1111 exp", "4111 1111 1111 1111", "card number"],
    ["card 4111-1111-1111-1111", "4111-1111-1111-1111", "card number"],
    ["amex 378282246310005", "378282246310005", "card number"],
    ["IBAN GB82 WEST 1234 5698 7654 32 at", "GB82 WEST 1234 5698 7654 32", "account number"],
    ["DE89370400440532013000", "DE89370400440532013000", "account number"],
    ["SSN 123-45-6789", "123-45-6789", "ID number"],
    ["NI number AB 12 34 56 C.", "AB 12 34 56 C", "ID number"],
    ["NI AB123456", "AB123456", "ID number"],
    // phone numbers in several national formats
    ["UK +44 20 7946 0018", "+44 20 7946 0018", "phone"],
    ["UK 020 7946 0018", "020 7946 0018", "phone"],
    ["US (555) 123-4567", "(555) 123-4567", "phone"],
    ["US +1 (555) 123-4567", "+1 (555) 123-4567", "phone"],
    ["DE +49 30 901820", "+49 30 901820", "phone"],
    ["FR 01 23 45 67 89", "01 23 45 67 89", "phone"],
    ["JP 03-1234-5678", "03-1234-5678", "phone"],
    ["IN +91 98765 43210", "+91 98765 43210", "phone"],
  ])("finds the detail in %j", (text, value, kind) => {
    expect(found(detectPersonal, text)).toEqual([[value, kind]]);
  });

  it.each([
    ["a card number failing the Luhn check", "card 4111 1111 1111 1112"],
    ["an IBAN failing its check", "GB82WEST12345698765433"],
    ["an NI prefix with a letter never used", "QQ 12 34 56 C"],
    ["digits separated only by dots", "call 555.123.4567"],
    ["a date", "due 2024-01-15"],
    ["too few digits for a phone", "room 12 34"],
    ["a number glued to a word", "order A5551234567"],
    ["an address without a domain", "me@localhost"],
  ])("leaves %s alone", (_, text) => {
    expect(detectPersonal(text)).toEqual([]);
  });
});

describe("mergeSpans", () => {
  const s = (start: number, end: number, kind: string): Span => ({ start, end, kind });

  it.each([
    [
      "keeps disjoint and touching spans apart",
      [s(0, 5, "a"), s(5, 8, "b"), s(10, 12, "c")],
      [s(0, 5, "a"), s(5, 8, "b"), s(10, 12, "c")],
    ],
    ["swallows a span inside another", [s(2, 5, "inner"), s(0, 10, "outer")], [s(0, 10, "outer")]],
    ["covers the union when a longer span starts later", [s(0, 10, "password"), s(5, 20, "url")], [s(0, 20, "url")]],
    ["keeps the first kind of equal spans", [s(0, 11, "ID number"), s(0, 11, "phone")], [s(0, 11, "ID number")]],
    ["chains overlaps, kind of the first longest", [s(0, 10, "a"), s(5, 20, "b"), s(15, 30, "c")], [s(0, 30, "b")]],
  ])("%s", (_, spans, merged) => {
    expect(mergeSpans(spans)).toEqual(merged);
  });
});

describe("checks", () => {
  it.each([
    ["4111111111111111", true],
    ["4111111111111112", false],
    ["79927398713", false], // valid Luhn but only 11 digits
    ["6011111111111117", true],
    ["5555555555554444", true],
  ])("Luhn of %s is %s", (digits, valid) => {
    expect(luhnValid(digits)).toBe(valid);
  });

  it.each([
    ["GB82 WEST 1234 5698 7654 32", true],
    ["GB82WEST12345698765432", true],
    ["FR1420041010050500013M02606", true],
    ["GB82WEST12345698765433", false],
    ["GB82WEST1234", false], // too short
  ])("IBAN check of %s is %s", (iban, valid) => {
    expect(ibanValid(iban)).toBe(valid);
  });

  it("measures entropy in bits per character", () => {
    expect(entropy("aaaa")).toBe(0);
    expect(entropy("abcd")).toBe(2);
    expect(entropy("0123456789abcdef")).toBe(4);
  });
});
