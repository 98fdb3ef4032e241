import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { screenSuite } from "./harness";

const suite = screenSuite();
let page: Page;

beforeEach(async () => {
  page = await suite.open("fixtures/components.html");
  await page.waitForSelector("#segmented");
});

const log = () => page.evaluate(() => (window as unknown as { __log: string[] }).__log.slice());

describe("Segmented", () => {
  it("keeps only the chosen option in the tab order and moves with wrapping arrows", async () => {
    const options = page.locator('#segmented [role="radiogroup"] [role="radio"]');
    expect(await options.evaluateAll((all) => all.map((b) => (b as HTMLElement).tabIndex))).toEqual([0, -1, -1]);
    await options.nth(0).focus();
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Gamma");
    expect(await options.nth(2).getAttribute("aria-checked")).toBe("true");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Alpha");
    expect((await log()).filter((entry) => entry.startsWith("choose"))).toEqual(["choose:c", "choose:a"]);
  });

  it("slides the thumb under the chosen option", async () => {
    const thumb = page.locator('#segmented [role="radiogroup"] .segmented-thumb');
    const gamma = page.locator('#segmented [role="radio"]', { hasText: "Gamma" });
    await gamma.click();
    await expect
      .poll(async () => {
        const [t, g] = await Promise.all([thumb.boundingBox(), gamma.boundingBox()]);
        return t && g ? [Math.abs(Math.round(t.x - g.x)), Math.abs(Math.round(t.width - g.width))] : null;
      })
      .toEqual([0, 0]);
  });

  it("offers a tab list in tab mode", async () => {
    const tab = page.locator('#segmented [role="tablist"][aria-label="Tabs"] [role="tab"]');
    expect(await tab.getAttribute("aria-selected")).toBe("true");
  });
});

describe("Switch, key caps, progress, state view and icons", () => {
  it("reports the opposite value and stays put when disabled", async () => {
    const toggle = page.getByRole("switch", { name: "Hide secrets" });
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    await toggle.click();
    expect(await toggle.getAttribute("aria-checked")).toBe("true");
    await toggle.click();
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    expect(await page.getByRole("switch", { name: "Disabled" }).isDisabled()).toBe(true);
  });

  it("draws one cap per key with the spoken accelerator as its label", async () => {
    expect(await page.locator("#keys-linux .keycap").allTextContents()).toEqual(["Ctrl", "Shift", "G"]);
    expect(await page.locator("#keys-linux .keycaps").getAttribute("aria-label")).toBe("Control Shift G");
    expect(await page.locator("#keys-mac .keycap").allTextContents()).toEqual(["⌃", "⌥", "⇧", "G"]);
  });

  it("draws determinate and indeterminate progress", async () => {
    const known = page.getByRole("progressbar", { name: "Known", exact: true });
    expect(await known.getAttribute("aria-valuenow")).toBe("42");
    const unknown = page.getByRole("progressbar", { name: "Unknown" });
    expect(await unknown.getAttribute("aria-valuenow")).toBeNull();
    expect(await unknown.getAttribute("class")).toContain("is-indeterminate");
  });

  it("shows a busy primary action disabled with a spinner, and picks the default icons", async () => {
    const alert = page.locator("#state .state-view").nth(0);
    expect(await alert.getAttribute("role")).toBe("alert");
    const button = alert.getByRole("button", { name: "Working" });
    expect(await button.isDisabled()).toBe(true);
    expect(await button.locator(".spinner").count()).toBe(1);
    expect(await alert.locator("[data-icon]").getAttribute("data-icon")).toBe("alert");
    const calm = page.locator("#state .state-view").nth(1);
    expect(await calm.getAttribute("role")).toBe("status");
    expect(await calm.locator("[data-icon]").getAttribute("data-icon")).toBe("capture");
  });

  it("draws every named icon on a 16 grid, hidden unless labelled", async () => {
    const icons = page.locator("#icons svg");
    expect(await icons.count()).toBe(22);
    const shapes = await icons.evaluateAll((all) =>
      all.map((svg) => ({
        box: svg.getAttribute("viewBox"),
        hidden: svg.getAttribute("aria-hidden"),
        drawn: (svg.querySelector("path")?.getAttribute("d") ?? "").length > 0,
        width: svg.getBoundingClientRect().width,
      })),
    );
    expect(
      shapes.slice(0, 21).every((s) => s.box === "0 0 16 16" && s.hidden === "true" && s.drawn && s.width === 16),
    ).toBe(true);
    expect(shapes[21]).toMatchObject({ hidden: null, width: 22 });
    expect(await page.getByRole("img", { name: "Search" }).count()).toBe(1);
  });
});

describe("ConfirmSheet", () => {
  it("focuses Cancel, takes Escape before the window's own handlers, and cancels", async () => {
    await page.click("#open-sheet");
    const dialog = page.getByRole("alertdialog", { name: "Delete everything?" });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    expect(await dialog.getByRole("button", { name: "Delete" }).getAttribute("class")).toContain("button-danger");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await log()).toEqual(["cancel"]);
    // Other keys still reach the window, which can tell a sheet is open.
    await page.click("#open-sheet");
    await page.keyboard.press("a");
    expect((await log()).at(-1)).toBe("window:a:sheet");
  });

  it("cancels on a press on the scrim but not on the sheet, and confirms", async () => {
    await page.click("#open-sheet");
    await page.getByRole("alertdialog").click();
    await page.mouse.click(5, 5);
    await page.getByRole("alertdialog").waitFor({ state: "detached" });
    await page.click("#open-sheet");
    await page.getByRole("button", { name: "Delete" }).click();
    expect(await log()).toEqual(["cancel", "confirm"]);
  });
});

describe("toasts", () => {
  const toasts = () => page.locator(".toast-stack .toast");

  it("keeps one toast on screen and gives each tone its role and icon", async () => {
    await page.click("#toast-plain");
    expect(await toasts().getAttribute("role")).toBe("status");
    expect(await toasts().locator("[data-icon]").getAttribute("data-icon")).toBe("checkCircle");
    await page.click("#toast-err");
    await expect.poll(() => toasts().count()).toBe(1);
    expect(await toasts().textContent()).toBe("Broke");
    expect(await toasts().getAttribute("role")).toBe("alert");
    expect(await toasts().locator("[data-icon]").getAttribute("data-icon")).toBe("alert");
    await page.click("#toast-info");
    await expect.poll(() => toasts().count()).toBe(1);
    expect(await toasts().locator("[data-icon]").count()).toBe(0);
    expect(await page.locator(".toast-stack").getAttribute("aria-live")).toBe("polite");
  });

  it("runs an action and dismisses its toast at once", async () => {
    await page.click("#toast-action");
    await page.getByRole("button", { name: "Undo" }).click();
    await expect.poll(() => toasts().count()).toBe(0);
    expect(await log()).toEqual(["undo"]);
  });
});
