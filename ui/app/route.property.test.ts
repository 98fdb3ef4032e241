// Properties of route parsing over generated fragments: any fragment, however odd, parses without throwing into a
// known screen, a capture mode and a finite capture id; and a fragment built from a name, path segments and a query
// parses back into them. Seeded and bounded.

import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { mainSubRoute, overlayMode, panelCaptureId, parseRoute, screenFor } from "./route";

const RUNS = { seed: 20261215, numRuns: 300 };

const SCREENS = ["overlay", "panel", "collect", "documents", "engine", "main"];
const segment = fc.stringMatching(/^[a-z0-9-]{1,8}$/);
const fragment = fc.oneof(
  fc.string(),
  fc
    .tuple(fc.constantFrom("#/", "#", "/", ""), fc.array(fc.oneof(segment, fc.string()), { maxLength: 4 }), fc.string())
    .map(([start, parts, query]) => `${start}${parts.join("/")}?${query}`),
  fc
    .tuple(fc.constantFrom("overlay", "panel"), fc.constantFrom("mode", "id"), fc.string())
    .map(([name, key, value]) => `#/${name}?${key}=${encodeURIComponent(value)}`),
);

describe("route parsing", () => {
  it("reads any fragment into a known screen, a capture mode and a finite capture id", () => {
    fc.assert(
      fc.property(fragment, (text) => {
        const route = parseRoute(text);
        expect(SCREENS).toContain(screenFor(route));
        expect(["single", "collect", "repeat"]).toContain(overlayMode(route));
        expect(Number.isFinite(panelCaptureId(route))).toBe(true);
        expect(typeof mainSubRoute(route)).toBe("string");
      }),
      RUNS,
    );
  });

  it("gives back the name, the path and the query a fragment was built from", () => {
    const query = fc.array(fc.tuple(fc.string(), fc.string()), { maxLength: 4 });
    fc.assert(
      fc.property(segment, fc.array(segment, { maxLength: 3 }), query, (name, rest, pairs) => {
        const params = new URLSearchParams(pairs);
        const path = [name, ...rest].join("/");
        const route = parseRoute(`#/${path}?${params.toString()}`);
        expect(route.name).toBe(name);
        const restText = rest.join("/");
        expect(route.rest).toBe(name === "main" ? `${restText}?${params.toString()}` : restText);
        expect([...route.params]).toEqual([...params]);
      }),
      RUNS,
    );
  });
});
