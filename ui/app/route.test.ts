import { describe, expect, it } from "vitest";
import { isFloatingRoute, mainSubRoute, overlayMode, panelCaptureId, parseRoute, screenFor } from "./route";

describe("parseRoute", () => {
  it.each([
    ["", "", "", ""],
    ["#", "", "", ""],
    ["#/overlay", "overlay", "", ""],
    ["#/overlay?mode=repeat", "overlay", "", "mode=repeat"],
    ["#panel?id=12", "panel", "", "id=12"],
    ["#/panel?id=12", "panel", "", "id=12"],
    ["#/main/settings?error=x", "main", "settings?error=x", "error=x"],
    ["#/other/settings?error=x", "other", "settings", "error=x"],
    ["#/main/timeline/deep?select=3?x", "main", "timeline/deep?select=3?x", "select=3%3Fx"],
    ["#//double", "", "double", ""],
  ])("%j gives name %j, rest %j, query %j", (fragment, name, rest, query) => {
    const route = parseRoute(fragment);
    expect(route.name).toBe(name);
    expect(route.rest).toBe(rest);
    expect(route.params.toString()).toBe(query);
  });

  it("decodes the query as a URL query string", () => {
    expect(parseRoute("#/main/settings?error=Shortcut%20taken").params.get("error")).toBe("Shortcut taken");
  });
});

describe("route table", () => {
  it.each([
    ["#/overlay", "overlay", "single"],
    ["#/overlay?mode=repeat", "overlay", "repeat"],
    ["#/overlay?mode=collect", "overlay", "collect"],
    ["#/overlay?mode=REPEAT", "overlay", "single"],
    ["#/overlay?mode=", "overlay", "single"],
  ])("%j shows the %s screen in %s mode", (fragment, screen, mode) => {
    const route = parseRoute(fragment);
    expect(screenFor(route)).toBe(screen);
    expect(overlayMode(route)).toBe(mode);
  });

  it.each([
    ["#panel?id=12", 12],
    ["#/panel?id=12", 12],
    ["#/panel", 0],
    ["#/panel?id=", 0],
    ["#/panel?id=abc", 0],
  ])("%j opens the panel on capture %d", (fragment, id) => {
    const route = parseRoute(fragment);
    expect(screenFor(route)).toBe("panel");
    expect(panelCaptureId(route)).toBe(id);
  });

  it.each([
    ["", "timeline"],
    ["#/main", "timeline"],
    ["#/main/settings?error=x", "settings?error=x"],
    ["#/other/settings?error=x", "settings"],
    ["#/nowhere", "timeline"],
  ])("%j opens the main window on %j", (fragment, sub) => {
    const route = parseRoute(fragment);
    expect(screenFor(route)).toBe("main");
    expect(mainSubRoute(route)).toBe(sub);
  });

  it.each([
    ["#/panel?id=1", true],
    ["#/collect", true],
    ["#/documents", true],
    ["#/overlay", false],
    ["#/engine", false],
    ["#/main", false],
  ])("%j floats: %s", (fragment, floating) => {
    expect(isFloatingRoute(parseRoute(fragment))).toBe(floating);
  });
});
