import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { ModelStatus } from "../../ui/native/bridge";
import { insertCapture } from "../../ui/store/captures";
import { READY_MODEL } from "../../ui/test-support/fake-native";
import { paragraph, part } from "../../ui/test-support/parts";
import { screenSuite } from "./harness";

const suite = screenSuite();

const TOTAL = 2_497_281_120;
const status = (state: ModelStatus["state"]): ModelStatus => ({ ...READY_MODEL, state, size: TOTAL });

/** A download held open until the test answers or fails it. */
function pending() {
  let answer!: (value: ModelStatus) => void;
  let fail!: (reason: string) => void;
  const promise = new Promise<ModelStatus>((resolve, reject) => {
    answer = resolve;
    fail = reject;
  });
  return { promise, answer, fail };
}

async function open(): Promise<Page> {
  const page = await suite.open("#/main/welcome");
  await page.waitForSelector(".welcome-steps");
  return page;
}

const step = (page: Page, id: string) => page.locator(`.welcome-step[data-step="${id}"]`);
const states = (page: Page) =>
  page
    .locator(".welcome-step")
    .evaluateAll((steps) =>
      steps.map((element) => `${element.getAttribute("data-step")}:${element.getAttribute("data-state")}`),
    );
const footer = (page: Page) => page.locator(".welcome-footer button").allTextContents();
const progress = (page: Page) => step(page, "download").getByRole("progressbar");

describe("the welcome screen", () => {
  it("downloads the model with live progress, fails, resumes and finishes", async () => {
    suite.native.handle("model_status", () => status("missing"));
    const page = await open();
    expect(await page.locator(".welcome-title").textContent()).toBe("Welcome to Lumiscribe");
    expect(await page.locator(".welcome-lead").textContent()).toBe(
      "Copy text from anything on your screen. It's read right here on your computer, never uploaded.",
    );
    expect(await page.locator(".welcome-icon").evaluate((image: HTMLImageElement) => image.naturalWidth)).toBe(128);
    await expect.poll(() => states(page)).toEqual(["download:active", "try:waiting"]);
    expect(await step(page, "download").locator(".step-text").textContent()).toBe(
      "A one-time download of 2.5 GB. It's what turns the text it reads into headings, lists and tables. " +
        "The file comes from Hugging Face (Qwen3-4B-Instruct-2507, Q4_K_M).",
    );
    expect(await footer(page)).toEqual(["Set up later", "Start using Lumiscribe"]);
    expect(await page.getByRole("button", { name: "Start using Lumiscribe" }).isDisabled()).toBe(true);

    // First attempt: starts, progresses, then fails part-way.
    let attempt = pending();
    suite.native.handle("download_model", () => attempt.promise);
    await page.getByRole("button", { name: "Download" }).click();
    await expect.poll(() => step(page, "download").locator(".welcome-progress-text").textContent()).toBe("Starting…");
    await suite.screen.dispatch("model-progress", { received: 999_000_000, total: TOTAL, phase: "downloading" });
    await expect.poll(() => progress(page).getAttribute("aria-valuenow")).toBe("40");
    expect(await step(page, "download").locator(".welcome-progress-text").textContent()).toBe("1.0 GB of 2.5 GB");
    suite.native.handle("model_status", () => status("partial"));
    const asked = suite.native.argsOf("model_status").length;
    attempt.fail("The model download was interrupted: connection reset");
    await expect
      .poll(() => step(page, "download").getByRole("alert").textContent())
      .toBe("The model download was interrupted: connection reset");
    expect(await progress(page).count()).toBe(0);
    expect(await step(page, "download").getByRole("button").textContent()).toBe("Try again");
    await expect.poll(() => suite.native.argsOf("model_status").length).toBe(asked + 1);

    // Second attempt resumes where the partial file ended, is checked, and succeeds.
    attempt = pending();
    suite.native.handle("download_model", () => attempt.promise);
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => step(page, "download").getByRole("alert").count()).toBe(0);
    await suite.screen.dispatch("model-progress", { received: 1_200_000_000, total: TOTAL, phase: "downloading" });
    await expect.poll(() => progress(page).getAttribute("aria-valuenow")).toBe("48");
    await suite.screen.dispatch("model-progress", { received: TOTAL, total: TOTAL, phase: "verifying" });
    await expect
      .poll(() => step(page, "download").locator(".welcome-progress-text").textContent())
      .toBe("Checking the file…");
    expect(await progress(page).getAttribute("aria-valuenow")).toBeNull();
    suite.native.handle("model_status", () => status("ready"));
    attempt.answer(status("ready"));
    await expect.poll(() => states(page)).toEqual(["download:done", "try:active"]);
    expect(await step(page, "download").locator(".step-text").textContent()).toBe(
      "Installed and checked. It works offline from now on.",
    );
    expect(await step(page, "download").locator(".step-title").textContent()).toBe("Download the reading model (done)");
    expect(suite.native.argsOf("download_model")).toHaveLength(2);
    expect(await footer(page)).toEqual(["Skip", "Start using Lumiscribe"]);

    await page.getByRole("button", { name: "Start using Lumiscribe" }).click();
    await page.locator(".capture-list, .timeline-empty").first().waitFor();
    expect(await suite.native.setting("onboarded")).toBe("true");
  });

  it("notices the first capture and then offers only Done", async () => {
    const page = await open();
    await expect.poll(() => states(page)).toEqual(["download:done", "try:active"]);
    await expect
      .poll(() => step(page, "try").locator(".step-text").textContent())
      .toBe("Press CtrlShiftG and drag over any text on screen. This window works too.");
    expect(await footer(page)).toEqual(["Skip", "Start using Lumiscribe"]);

    await insertCapture(suite.native.db, { parts: [part([paragraph("first capture")])], format: "plain" });
    await suite.screen.dispatch("captures-changed");
    await expect.poll(() => states(page)).toEqual(["download:done", "try:done"]);
    expect(await step(page, "try").locator(".step-text").textContent()).toBe(
      "That's it. Your captures are in the Captures list.",
    );
    expect(await footer(page)).toEqual(["Done"]);
    await page.getByRole("button", { name: "Done" }).click();
    await page.locator(".capture-row").first().waitFor();
    expect(await suite.native.setting("onboarded")).toBe("true");
    expect(await page.getByRole("button", { name: "Captures" }).getAttribute("aria-current")).toBe("page");
  });

  it("invites the download without refusing captures, and starts once a capture was made without the model", async () => {
    suite.native.handle("model_status", () => status("missing"));
    const page = await open();
    await expect.poll(() => states(page)).toEqual(["download:active", "try:waiting"]);
    await expect
      .poll(() => step(page, "try").locator(".step-text").textContent())
      .toBe(
        "Press CtrlShiftG and drag over any text on screen. This window works too. " +
          "Until the model is here, you get a quick layout.",
      );
    await insertCapture(suite.native.db, { parts: [part([paragraph("laid out at once")])], format: "plain" });
    await suite.screen.dispatch("captures-changed");
    await expect.poll(() => states(page)).toEqual(["download:active", "try:done"]);
    expect(await footer(page)).toEqual(["Set up later", "Start using Lumiscribe"]);
    await page.getByRole("button", { name: "Start using Lumiscribe" }).click();
    await page.locator(".capture-row").first().waitFor();
    expect(await suite.native.setting("onboarded")).toBe("true");
  });

  it("lets the user set up later without a model", async () => {
    suite.native.handle("model_status", () => status("missing"));
    const page = await open();
    await page.getByRole("button", { name: "Set up later" }).click();
    await page.locator(".timeline-empty").waitFor();
    expect(await suite.native.setting("onboarded")).toBe("true");
    expect(suite.native.argsOf("download_model")).toEqual([]);
  });

  it("shows a failure to learn the statuses where the download error goes", async () => {
    suite.native.handle("model_status", () => {
      throw "cannot read the model directory";
    });
    const page = await open();
    await expect
      .poll(() => step(page, "download").getByRole("alert").textContent())
      .toBe("cannot read the model directory");
    expect(await step(page, "download").getByRole("button").textContent()).toBe("Try again");
  });

  it("follows a download started elsewhere until it is ready", async () => {
    suite.native.handle("model_status", () => status("partial"));
    const page = await open();
    await expect.poll(() => states(page)).toEqual(["download:active", "try:waiting"]);
    await suite.screen.dispatch("model-progress", { received: 2_000_000_000, total: TOTAL, phase: "downloading" });
    await expect.poll(() => progress(page).getAttribute("aria-valuenow")).toBe("80");
    expect(await step(page, "download").getByRole("button").count()).toBe(0);
    suite.native.handle("model_status", () => status("ready"));
    await suite.screen.dispatch("model-progress", { received: TOTAL, total: TOTAL, phase: "ready" });
    await expect.poll(() => states(page)).toEqual(["download:done", "try:active"]);
    expect(suite.native.argsOf("download_model")).toEqual([]);
  });

  it("keeps asking for the screen permission on macOS while it is refused", async () => {
    let permission = "denied";
    suite.native
      .handle("app_info", () => ({ version: "0.3.1", os: "macos" }))
      .handle("screen_permission", () => permission);
    const page = await open();
    await expect.poll(() => states(page)).toEqual(["download:done", "permission:active", "try:waiting"]);
    expect(await page.locator(".welcome-lead").textContent()).toContain("on your Mac, never uploaded.");
    await page.getByRole("button", { name: "Open System Settings" }).click();
    await expect.poll(() => suite.native.commands()).toContain("open_screen_settings");
    const asked = suite.native.argsOf("screen_permission").length;
    permission = "granted";
    await expect
      .poll(() => states(page), { timeout: 5_000 })
      .toEqual(["download:done", "permission:done", "try:active"]);
    expect(suite.native.argsOf("screen_permission").length).toBeGreaterThan(asked);
    expect(await page.getByRole("button", { name: "Open System Settings" }).count()).toBe(0);
  });
});
