// The native tests and the model benchmark send the real completion program requests exactly as
// the page builds them. They read them from a committed file; this test keeps that file equal to
// what structureCall builds today (`npx vitest run -u ui/structure/requests.test.ts` rewrites it).

import { describe, expect, it } from "vitest";
import type { InputLine } from "./input";
import { structureCall } from "./prompt";

const FIXTURE = "../../tests/llm/fixtures/structure-requests.json";

function line(id: number, x: number, y: number, h: number, text: string): InputLine {
  return { id, text, box: { x, y, w: Math.min(0.9, text.length * 0.012), h }, confidence: 0.92 };
}

// What one capture of a short note recognises: heading, paragraph, list, page number.
const NOTE = [
  line(0, 0.05, 0.06, 0.07, "Harbour Notes"),
  line(1, 0.05, 0.2, 0.04, "The ferry leaves at seven sharp, so"),
  line(2, 0.05, 0.26, 0.04, "be at the pier by half past six."),
  line(3, 0.07, 0.36, 0.04, "- bring lanterns"),
  line(4, 0.07, 0.42, 0.04, "- pack spare ropes"),
  line(5, 0.85, 0.94, 0.03, "3"),
];

// A longer page for the benchmark: repeating sections of a heading, paragraph lines, list items
// and a two-column table, so that any count of lines looks like a real capture.
const SECTION: ReadonlyArray<[number, number, string]> = [
  [0.05, 0.05, "Quarterly report for the support team"],
  [0.05, 0.03, "Revenue grew by four percent over the last quarter, and"],
  [0.05, 0.03, "customers asked for faster exports and a simpler install."],
  [0.07, 0.03, "- Install the package and restart the service"],
  [0.07, 0.03, "- Configure the settings before Friday"],
  [0.05, 0.03, "Status"],
  [0.5, 0.03, "Owner"],
  [0.05, 0.03, "Open"],
  [0.5, 0.03, "Ada"],
  [0.05, 0.03, "Contact support by email or phone on Monday."],
];

function page(count: number): InputLine[] {
  const step = 0.9 / count;
  return Array.from({ length: count }, (_, id) => {
    const [x, h, text] = SECTION[id % SECTION.length];
    return line(id, x, 0.05 + id * step, Math.min(h, step), text);
  });
}

describe("committed model requests", () => {
  it("are the requests the page sends for a note and for pages of 10, 30 and 80 lines", async () => {
    const requests = {
      note: structureCall(NOTE),
      lines10: structureCall(page(10)),
      lines30: structureCall(page(30)),
      lines80: structureCall(page(80)),
    };
    await expect(JSON.stringify(requests, null, 2) + "\n").toMatchFileSnapshot(FIXTURE);
  });
});
