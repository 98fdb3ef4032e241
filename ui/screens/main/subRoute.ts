// The main window's sub-routes: a section name, optionally followed by "?" and a query with `error` (a banner text)
// and `select` (a capture id). The native core and the other windows send them through "navigate" and open_main.

export const SECTIONS = ["timeline", "settings", "feedback", "welcome"] as const;
export type Section = (typeof SECTIONS)[number];

export interface SubRoute {
  section: Section;
  /** Text for the banner, or null. */
  error: string | null;
  /** Capture to select, or null. */
  select: number | null;
}

function isSection(name: string): name is Section {
  return (SECTIONS as readonly string[]).includes(name);
}

/** Only a whole number above 0 names a capture; anything else ("0", "abc", "2.5", "-3", "1e3") selects nothing. */
export function parseSelect(value: string | null): number | null {
  if (value === null || !/^[0-9]+$/.test(value)) return null;
  const id = Number(value);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

export function parseSubRoute(text: string): SubRoute {
  const mark = text.indexOf("?");
  const name = mark < 0 ? text : text.slice(0, mark);
  const params = new URLSearchParams(mark < 0 ? "" : text.slice(mark + 1));
  const error = params.get("error");
  return {
    section: isSection(name) ? name : "timeline",
    error: error ? error : null,
    select: parseSelect(params.get("select")),
  };
}
