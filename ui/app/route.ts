import type { CaptureMode } from "../native/bridge";

export interface Route {
  /** First path segment of the fragment. */
  name: string;
  /** Remaining path segments joined by "/"; for "main" the query is kept as "?query". */
  rest: string;
  params: URLSearchParams;
}

export function parseRoute(fragment: string): Route {
  let text = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  if (text.startsWith("/")) text = text.slice(1);
  const mark = text.indexOf("?");
  const path = mark < 0 ? text : text.slice(0, mark);
  const query = mark < 0 ? null : text.slice(mark + 1);
  const [name, ...others] = path.split("/");
  let rest = others.join("/");
  if (name === "main" && query !== null) rest += "?" + query;
  return { name, rest, params: new URLSearchParams(query ?? "") };
}

export function overlayMode(route: Route): CaptureMode {
  const mode = route.params.get("mode");
  return mode === "collect" || mode === "repeat" ? mode : "single";
}

/** The panel's capture id; anything unusable reads as 0, which no capture has. */
export function panelCaptureId(route: Route): number {
  const id = Number(route.params.get("id") ?? 0);
  return Number.isFinite(id) ? id : 0;
}

/** Routes whose windows float over the desktop and draw their own card. */
export function isFloatingRoute(route: Route): boolean {
  return route.name === "panel" || route.name === "collect" || route.name === "documents";
}

export type ScreenName = "overlay" | "panel" | "collect" | "documents" | "engine" | "main";

export function screenFor(route: Route): ScreenName {
  switch (route.name) {
    case "overlay":
    case "panel":
    case "collect":
    case "documents":
    case "engine":
      return route.name;
    default:
      return "main";
  }
}

/** The main window's first sub-route: the route's rest, or the timeline when there is none. */
export function mainSubRoute(route: Route): string {
  return route.rest === "" ? "timeline" : route.rest;
}
