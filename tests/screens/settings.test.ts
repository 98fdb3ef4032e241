import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import type { ModelStatus } from "../../ui/native/bridge";
import { insertCapture, setPinned } from "../../ui/store/captures";
import { saveSetting } from "../../ui/store/settings";
import { gate, READY_MODEL } from "../../ui/test-support/fake-native";
import { paragraph, part } from "../../ui/test-support/parts";
import { screenSuite } from "./harness";

const suite = screenSuite();
let autostartOn: boolean;

const SAVED_PAIR = { capture: "Control+Shift+G", collect: "Control+Shift+Alt+G" };

beforeEach(async () => {
  autostartOn = false;
  suite.native
    .handle("autostart:is_enabled", () => autostartOn)
    .handle("autostart:enable", () => {
      autostartOn = true;
      return null;
    })
    .handle("autostart:disable", () => {
      autostartOn = false;
      return null;
    })
    .handle("opener:open_url", () => null);
});

async function open(fragment = ""): Promise<Page> {
  const page = await suite.open(`fixtures/settings.html#/main/settings${fragment}`);
  await page.waitForSelector(".settings-group");
  return page;
}

const recorder = (page: Page, name: "capture" | "collect") => page.locator(`[data-recorder="${name}"]`);
const emitted = () => suite.native.events.map((sent) => sent.event);

async function captureAged(days: number, pinned = false): Promise<number> {
  const capturedAt = new Date(Date.now() - days * 86_400_000).toISOString();
  const id = await insertCapture(suite.native.db, {
    parts: [part([paragraph("old notes")], { capturedAt })],
    format: "plain",
  });
  if (pinned) await setPinned(suite.native.db, id, true);
  return id;
}

async function captureIds(): Promise<number[]> {
  const rows = await suite.native.db.select<{ id: number }>("SELECT id FROM captures ORDER BY id");
  return rows.map((row) => row.id);
}

describe("loading", () => {
  it("shows every group with the stored choices, the autostart answer, the version and the route's banner", async () => {
    await saveSetting(suite.native.db, "defaultFormat", "visual");
    await saveSetting(suite.native.db, "retentionDays", 90);
    await saveSetting(suite.native.db, "cleaners", "tone,secrets");
    await saveSetting(suite.native.db, "launchAtLogin", false);
    await saveSetting(suite.native.db, "structure", "instant");
    autostartOn = true;
    const page = await open("?error=Ctrl%2BShift%2BG%20couldn't%20be%20registered.");

    expect(await page.locator("h1").textContent()).toBe("Settings");
    expect(await page.locator("[data-drag-region]").count()).toBe(1);
    expect(await page.locator('[data-banner="route"]').textContent()).toBe("Ctrl+Shift+G couldn't be registered.");
    expect(await page.locator('[data-banner="general"]').count()).toBe(0);
    expect(await page.locator(".settings-group-title").allTextContents()).toEqual([
      "Shortcuts",
      "Copying",
      "Cleaning",
      "Documents",
      "Captures",
      "General",
      "Reading model",
      "About",
    ]);
    expect(await recorder(page, "capture").getAttribute("aria-label")).toBe(
      "Capture shortcut: Control+Shift+G. Click to change.",
    );
    expect(await recorder(page, "collect").locator("kbd").allTextContents()).toEqual(["Ctrl", "Shift", "Alt", "G"]);
    expect(await page.getByRole("radio", { checked: true }).textContent()).toBe("Visual");
    expect(await page.getByText("Keeps columns lined up in monospace").count()).toBe(1);
    expect(await page.getByLabel("Structure").inputValue()).toBe("instant");
    expect(await page.getByText("Copied at once from the text's own layout. The model never runs.").count()).toBe(1);
    const cleanerSwitches = page.locator(".cleaner-list [role=switch]");
    expect(await cleanerSwitches.evaluateAll((all) => all.map((s) => [s.ariaLabel, s.ariaChecked]))).toEqual([
      ["Hide secrets", "true"],
      ["Hide personal details", "false"],
      ["Make it about any company", "false"],
      ["Sound less like AI", "true"],
      ["Reword", "false"],
    ]);
    expect(await page.getByLabel("Timeline retention").inputValue()).toBe("90");
    expect(await page.getByRole("switch", { name: "Launch at login" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByText("Lumiscribe waits in the system tray.").count()).toBe(1);
    expect(await page.getByText("Installed and verified").count()).toBe(1);
    expect(await page.getByText("qwen3-4b-instruct-2507, q4_k_m-1. Works offline.").count()).toBe(1);
    expect(await page.locator(".badge-ready").textContent()).toBe(" Ready");
    expect(await page.getByText("Lumiscribe 0.3.1").count()).toBe(1);
    expect(await page.getByText("Linux. What you capture never leaves this device.").count()).toBe(1);
    // Loading registers nothing and stores nothing; it only asks whether the desktop's own shortcuts are needed.
    expect(suite.native.commands().filter((cmd) => cmd.includes("shortcuts"))).toEqual(["desktop_shortcuts"]);
    expect(suite.native.events).toEqual([]);
  });

  it("keeps the stored launch-at-login value when the autostart service cannot be asked", async () => {
    await saveSetting(suite.native.db, "launchAtLogin", true);
    suite.native.handle("autostart:is_enabled", () => {
      throw "no session bus";
    });
    const page = await open();
    expect(await page.getByRole("switch", { name: "Launch at login" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.locator(".banner").count()).toBe(0);
  });

  it("shows only the general banner when the settings cannot be loaded", async () => {
    suite.native.handle("app_info", () => {
      throw "the bridge is gone";
    });
    const page = await suite.open("fixtures/settings.html#/main/settings");
    const banner = page.locator('[data-banner="general"]');
    await banner.waitFor();
    expect(await banner.textContent()).toBe("the bridge is gone");
    expect(await page.locator(".settings-group").count()).toBe(0);
    expect(await page.locator("h1").textContent()).toBe("Settings");
  });
});

describe("shortcut recorder", () => {
  it("pauses the shortcuts, shows the held modifiers, rejects invalid keys and saves a registered pair", async () => {
    const page = await open();
    await recorder(page, "capture").click();
    expect(await recorder(page, "capture").textContent()).toBe("Type a shortcut");
    await expect.poll(() => suite.native.commands()).toContain("pause_shortcuts");

    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    expect(await recorder(page, "capture").textContent()).toBe("CtrlShift+…");
    await page.keyboard.press("ArrowUp");
    expect(await page.locator(".recorder-error").textContent()).toBe('Key "ArrowUp" is not supported');
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    expect(await recorder(page, "capture").textContent()).toBe("Type a shortcut");
    await page.keyboard.press("g");
    expect(await page.locator(".recorder-error").textContent()).toBe(
      "Use at least one modifier and a key, for example Command+Shift+G",
    );
    // The recording goes on after an invalid key; this one is registered and stored.
    await page.keyboard.press("Control+Alt+K");
    await expect
      .poll(() => suite.native.argsOf("set_shortcuts"))
      .toEqual([{ capture: "Control+Alt+K", collect: SAVED_PAIR.collect }]);
    await expect.poll(emitted).toEqual(["settings-changed"]);
    expect(await suite.native.setting("captureShortcut")).toBe("Control+Alt+K");
    expect(await suite.native.setting("collectShortcut")).toBe(SAVED_PAIR.collect);
    expect(await page.locator(".recorder-error").count()).toBe(0);
    expect(await recorder(page, "capture").getAttribute("aria-label")).toBe(
      "Capture shortcut: Control+Alt+K. Click to change.",
    );
    // The rest of the page saw none of the keys typed while recording.
    expect(await page.evaluate(() => (window as unknown as { __keysSeen: string[] }).__keysSeen)).toEqual([]);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("data-recorder"))).toBe("capture");
    await page.keyboard.press("Control+Alt+X");
    expect(await page.evaluate(() => (window as unknown as { __keysSeen: string[] }).__keysSeen)).toEqual([
      "Control",
      "Alt",
      "X",
    ]);
  });

  it("keeps the old pair on a conflict: registers it again and names the shortcut with the suite.native reason", async () => {
    suite.native.handle("set_shortcuts", (args) =>
      args.collect === "Shift+F9" ? [{ action: "collect", accelerator: "Shift+F9", reason: "BadAccess" }] : [],
    );
    const page = await open();
    await recorder(page, "collect").click();
    await page.keyboard.press("Shift+F9");
    await expect
      .poll(() => suite.native.argsOf("set_shortcuts"))
      .toEqual([{ capture: SAVED_PAIR.capture, collect: "Shift+F9" }, SAVED_PAIR]);
    const conflict = page.locator(".settings-conflict");
    await expect
      .poll(() => conflict.textContent())
      .toBe("Collect shortcut Shift+F9 isn't available: BadAccess. Pick another.");
    expect(await conflict.getAttribute("role")).toBe("alert");
    await expect
      .poll(() => recorder(page, "collect").getAttribute("aria-label"))
      .toBe("Collect shortcut: Control+Shift+Alt+G. Click to change.");
    expect(await suite.native.setting("collectShortcut")).toBeNull();
    expect(suite.native.events).toEqual([]);

    // A later success replaces the conflict shown and keeps the pair that was saved before.
    await recorder(page, "capture").click();
    await page.keyboard.press("Control+Alt+1");
    await expect.poll(() => conflict.count()).toBe(0);
    expect(suite.native.argsOf("set_shortcuts").at(-1)).toEqual({
      capture: "Control+Alt+1",
      collect: SAVED_PAIR.collect,
    });
    expect(await suite.native.setting("captureShortcut")).toBe("Control+Alt+1");
  });

  it.each([
    ["Escape", (page: Page) => page.keyboard.press("Escape")],
    ["Backspace", (page: Page) => page.keyboard.press("Backspace")],
    ["a click elsewhere", (page: Page) => page.locator(".settings-header h1").click()],
    [
      "leaving the section",
      (page: Page) => page.evaluate(() => (window as unknown as { __unmountSettings(): void }).__unmountSettings()),
    ],
  ])("registers the saved pair again after %s without storing anything", async (_way, leave) => {
    await saveSetting(suite.native.db, "captureShortcut", "Control+Alt+C");
    suite.native.handle("set_shortcuts", () => [{ action: "capture", accelerator: "Control+Alt+C", reason: "taken" }]);
    const page = await open();
    await recorder(page, "capture").click();
    // A held modifier alone commits nothing.
    await page.keyboard.down("Shift");
    await expect.poll(() => suite.native.commands()).toContain("pause_shortcuts");
    await leave(page);
    await page.keyboard.up("Shift");
    await expect
      .poll(() => suite.native.argsOf("set_shortcuts"))
      .toEqual([{ capture: "Control+Alt+C", collect: SAVED_PAIR.collect }]);
    expect(suite.native.commands().indexOf("pause_shortcuts")).toBeLessThan(
      suite.native.commands().indexOf("set_shortcuts"),
    );
    if ((await page.locator("#gone").count()) === 0) {
      // The answer of the re-registration is what the screen shows now.
      await expect
        .poll(() => page.locator(".settings-conflict").textContent())
        .toBe("Capture shortcut Control+Alt+C isn't available: taken. Pick another.");
      expect(await recorder(page, "capture").textContent()).toBe("CtrlAltC");
    }
    expect(await suite.native.setting("captureShortcut")).toBe("Control+Alt+C");
    expect(suite.native.events).toEqual([]);
  });

  it("names letters by key position, so a German Z gives Y, and keys still down after a commit start nothing", async () => {
    const page = await open();
    await recorder(page, "capture").click();
    await page.evaluate(() =>
      window.dispatchEvent(
        new KeyboardEvent("keydown", { key: "z", code: "KeyY", ctrlKey: true, shiftKey: true, cancelable: true }),
      ),
    );
    await expect
      .poll(() => suite.native.argsOf("set_shortcuts"))
      .toEqual([{ capture: "Control+Shift+Y", collect: SAVED_PAIR.collect }]);

    await recorder(page, "collect").click();
    await page.keyboard.press("Control+Space");
    await expect.poll(() => suite.native.argsOf("set_shortcuts").length).toBe(2);
    expect(suite.native.argsOf("set_shortcuts")[1]).toEqual({ capture: "Control+Shift+Y", collect: "Control+Space" });
    await page.waitForTimeout(100);
    expect(await recorder(page, "collect").getAttribute("aria-label")).toBe(
      "Collect shortcut: Control+Space. Click to change.",
    );
    expect(suite.native.commands().filter((cmd) => cmd === "pause_shortcuts")).toHaveLength(2);

    // Holding the key of a committed shortcut repeats it on the focused button: that must not record again.
    await recorder(page, "collect").click();
    await page.keyboard.down("Shift");
    await page.keyboard.down("Enter");
    await expect.poll(() => suite.native.argsOf("set_shortcuts").length).toBe(3);
    expect(suite.native.argsOf("set_shortcuts")[2]).toEqual({ capture: "Control+Shift+Y", collect: "Shift+Enter" });
    await expect.poll(() => recorder(page, "collect").getAttribute("aria-disabled")).toBeNull();
    await page.keyboard.down("Enter");
    await page.keyboard.down("Enter");
    await page.keyboard.up("Enter");
    await page.keyboard.up("Shift");
    await page.waitForTimeout(100);
    expect(suite.native.commands().filter((cmd) => cmd === "pause_shortcuts")).toHaveLength(3);
    expect(await recorder(page, "collect").getAttribute("aria-label")).toBe(
      "Collect shortcut: Shift+Enter. Click to change.",
    );
  });
});

describe("desktop shortcuts", () => {
  const status = (desktop: "gnome" | "other", installed: boolean) => ({
    systemWide: false,
    desktop,
    installed,
    commands: {
      capture: "'/opt/lumi scribe/lumiscribe' --capture",
      collect: "'/opt/lumi scribe/lumiscribe' --collect",
    },
  });

  it("adds the shortcuts to GNOME only after consent, registers the pair again, and removes them", async () => {
    let installed = false;
    suite.native
      .handle("desktop_shortcuts", () => status("gnome", installed))
      .handle("add_desktop_shortcuts", () => {
        installed = true;
        return status("gnome", true);
      })
      .handle("remove_desktop_shortcuts", () => {
        installed = false;
        return status("gnome", false);
      });
    const page = await open();
    const row = page.locator("[data-desktop-shortcuts]");
    await row.getByRole("button", { name: "Add to GNOME…" }).click();
    const sheet = page.locator(".sheet");
    expect(await sheet.locator(".sheet-title").textContent()).toBe("Add shortcuts to GNOME?");
    expect(await sheet.locator(".sheet-body").textContent()).toContain(
      "Control+Shift+G starts a capture and Control+Shift+Alt+G a collect session",
    );
    // Cancelling changes nothing.
    await sheet.getByRole("button", { name: "Cancel" }).click();
    expect(suite.native.commands()).not.toContain("add_desktop_shortcuts");

    const registered = suite.native.argsOf("set_shortcuts").length;
    await row.getByRole("button", { name: "Add to GNOME…" }).click();
    await page.locator(".sheet").getByRole("button", { name: "Add shortcuts" }).click();
    await expect.poll(() => suite.native.argsOf("add_desktop_shortcuts")).toEqual([SAVED_PAIR]);
    await expect.poll(() => suite.native.argsOf("set_shortcuts").length).toBe(registered + 1);
    await row.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => suite.native.commands()).toContain("remove_desktop_shortcuts");
    await row.getByRole("button", { name: "Add to GNOME…" }).waitFor();
  });

  it("shows the commands to bind on other desktops, and nothing where shortcuts work", async () => {
    suite.native.handle("desktop_shortcuts", () => status("other", false));
    const page = await open();
    await page.locator("[data-desktop-shortcuts] code").first().waitFor();
    expect(await page.locator("[data-desktop-shortcuts] code").allTextContents()).toEqual([
      "'/opt/lumi scribe/lumiscribe' --capture",
      "'/opt/lumi scribe/lumiscribe' --collect",
    ]);
    expect(await page.locator("[data-desktop-shortcuts] button").count()).toBe(0);

    suite.native.handle("desktop_shortcuts", () => ({ ...status("gnome", false), systemWide: true }));
    const again = await open();
    await again.waitForTimeout(200);
    expect(await again.locator("[data-desktop-shortcuts]").count()).toBe(0);
  });
});

describe("stored choices", () => {
  it("stores the default format, the structure and the cleaners in catalogue order, announcing each change", async () => {
    const page = await open();
    await page.getByRole("radio", { name: "Markdown" }).click();
    await expect.poll(() => suite.native.setting("defaultFormat")).toBe("markdown");
    expect(await page.getByText("For notes, issues and READMEs").count()).toBe(1);
    expect(await page.getByLabel("Structure").inputValue()).toBe("refined");
    expect(await page.locator("[aria-label=Structure] option").allTextContents()).toEqual([
      "Instant, then refined",
      "Model only",
      "Instant only",
    ]);
    await page.getByLabel("Structure").selectOption("model");
    await expect.poll(() => suite.native.setting("structure")).toBe("model");
    expect(await page.getByText("Waits for the model's layout before anything is copied.").count()).toBe(1);
    await page.getByRole("switch", { name: "Reword" }).click();
    await page.getByRole("switch", { name: "Hide secrets" }).click();
    await expect.poll(() => suite.native.setting("cleaners")).toBe("secrets,reword");
    await page.getByRole("switch", { name: "Reword" }).click();
    await expect.poll(() => suite.native.setting("cleaners")).toBe("secrets");
    // Each announcement follows its stored row.
    await expect
      .poll(emitted)
      .toEqual(["settings-changed", "settings-changed", "settings-changed", "settings-changed", "settings-changed"]);
  });

  it("opens the documents window and the privacy page", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Open Documents" }).click();
    await page.getByRole("button", { name: "Privacy" }).click();
    await expect
      .poll(() => suite.native.argsOf("opener:open_url"))
      .toEqual([{ url: "https://lumiscribe.app/privacy" }]);
    expect(suite.native.commands()).toContain("open_documents");
  });

  it("shows an autostart failure and leaves the switch and the stored value, then clears it on success", async () => {
    suite.native.handle("autostart:enable", () => {
      throw "Permission denied (os error 13)";
    });
    const page = await open();
    const toggle = page.getByRole("switch", { name: "Launch at login" });
    await toggle.click();
    const banner = page.locator('[data-banner="general"]');
    await expect.poll(() => banner.textContent()).toBe("Couldn't change this: Permission denied (os error 13)");
    expect(await toggle.getAttribute("aria-checked")).toBe("false");
    expect(await suite.native.setting("launchAtLogin")).toBeNull();

    suite.native.handle("autostart:enable", () => null);
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");
    expect(await banner.count()).toBe(0);
    await expect.poll(() => suite.native.setting("launchAtLogin")).toBe("true");
  });
});

describe("retention and deleting", () => {
  it("asks before a shorter period deletes captures, keeps everything on cancel, and deletes on confirm", async () => {
    const old = await Promise.all([captureAged(10), captureAged(10), captureAged(10)]);
    const pinned = await captureAged(40, true);
    const recent = await captureAged(2);
    const page = await open();
    const retention = page.getByLabel("Timeline retention");

    await retention.selectOption("7");
    const sheet = page.getByRole("alertdialog");
    expect(await sheet.locator("h2").textContent()).toBe("Keep captures for 7 days?");
    expect(await sheet.locator("p").textContent()).toBe(
      "3 captures are older than that and will be deleted now. Pinned captures stay.",
    );
    expect(await retention.inputValue()).toBe("30");
    await sheet.getByRole("button", { name: "Cancel" }).click();
    expect(await sheet.count()).toBe(0);
    expect(await retention.inputValue()).toBe("30");
    expect(await suite.native.setting("retentionDays")).toBeNull();
    expect(await captureIds()).toEqual([...old, pinned, recent].sort((a, b) => a - b));

    await retention.selectOption("7");
    await sheet.getByRole("button", { name: "Delete and save" }).click();
    await expect.poll(() => captureIds()).toEqual([pinned, recent]);
    expect(await suite.native.setting("retentionDays")).toBe("7");
    expect(await retention.inputValue()).toBe("7");
    await expect.poll(emitted).toEqual(["settings-changed", "captures-changed"]);
    expect(await page.locator(".toast-text").textContent()).toBe("Deleted 3 older captures");
  });

  it("applies a period with nothing to delete, and Forever, without asking", async () => {
    await captureAged(10);
    await captureAged(100);
    const page = await open();
    const retention = page.getByLabel("Timeline retention");
    await retention.selectOption("0");
    await expect.poll(() => suite.native.setting("retentionDays")).toBe("0");
    expect(await retention.inputValue()).toBe("0");
    expect(await page.getByRole("alertdialog").count()).toBe(0);
    expect(await suite.native.captureCount()).toBe(2);

    // One capture is older than 90 days: the sheet speaks of it in the singular.
    await retention.selectOption("90");
    expect(await page.getByRole("alertdialog").locator("p").textContent()).toBe(
      "1 capture is older than that and will be deleted now. Pinned captures stay.",
    );
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("alertdialog").count()).toBe(0);
    expect(await suite.native.setting("retentionDays")).toBe("0");
    expect(emitted()).toEqual(["settings-changed"]);
  });

  it("deletes every unpinned capture behind a danger confirmation", async () => {
    await captureAged(1);
    await captureAged(3);
    const pinned = await captureAged(5, true);
    const page = await open();
    await page.getByRole("button", { name: "Delete…" }).click();
    const sheet = page.getByRole("alertdialog");
    expect(await sheet.locator("h2").textContent()).toBe("Delete all captures?");
    expect(await sheet.locator("p").textContent()).toBe(
      "Everything in Captures except pinned items will be deleted from this device. This can't be undone.",
    );
    expect(await sheet.getByRole("button", { name: "Delete" }).getAttribute("class")).toContain("button-danger");
    await sheet.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => captureIds()).toEqual([pinned]);
    // The toast comes with the announcement, after the rows are gone.
    await expect.poll(() => page.locator(".toast-text").textContent()).toBe("Deleted 2 captures");
    expect(emitted()).toEqual(["captures-changed"]);

    await page.getByRole("button", { name: "Delete…" }).click();
    await sheet.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => page.locator(".toast-text").last().textContent()).toBe("Nothing to delete");
  });
});

describe("reading model", () => {
  const missing: ModelStatus = { ...READY_MODEL, state: "missing", size: 2_497_281_120 };

  it("shows live progress, a failure with its text and retry, and the ready row after a download", async () => {
    let status: ModelStatus = missing;
    suite.native.handle("model_status", () => status);
    // The download answers when the test opens the gate: a status, or a failure text.
    let held = gate<ModelStatus | string>();
    const heldDownload = async () => {
      const outcome = await held.promise;
      if (typeof outcome === "string") throw outcome;
      return outcome;
    };
    suite.native.handle("download_model", heldDownload);
    const page = await open();
    expect(await page.getByText("Not installed").count()).toBe(1);
    expect(
      await page
        .getByText(
          "Capture needs this one-time download (2.5 GB). It's checked against a fingerprint before use. " +
            "The file comes from Hugging Face (Qwen3-4B-Instruct-2507, Q4_K_M).",
        )
        .count(),
    ).toBe(1);

    await page.getByRole("button", { name: "Download" }).click();
    await expect.poll(() => suite.native.commands()).toContain("download_model");
    expect(await page.locator(".settings-group button[aria-busy=true]").isDisabled()).toBe(true);
    await suite.screen.dispatch("model-progress", {
      received: 1_000_000_000,
      total: 2_497_281_120,
      phase: "downloading",
    });
    const bar = page.getByRole("progressbar", { name: "Model download" });
    await expect.poll(() => bar.getAttribute("aria-valuenow")).toBe("40");
    expect(await page.locator(".model-progress-text").textContent()).toBe("1.0 GB of 2.5 GB");
    await suite.screen.dispatch("model-progress", {
      received: 2_497_281_120,
      total: 2_497_281_120,
      phase: "verifying",
    });
    await expect.poll(() => page.locator(".model-progress-text").textContent()).toBe("Checking the file…");
    expect(await bar.getAttribute("aria-valuenow")).toBeNull();

    // The download fails and leaves a partial file: its text shows and the button resumes.
    status = { ...missing, state: "partial" };
    held.open("The model download was interrupted: connection reset");
    const failure = page.locator(".settings-row-error");
    await expect.poll(() => failure.textContent()).toBe("The model download was interrupted: connection reset");
    expect(await failure.getAttribute("role")).toBe("alert");
    expect(await bar.count()).toBe(0);
    await page.getByRole("button", { name: "Resume download" }).waitFor();
    expect(suite.native.commands().filter((cmd) => cmd === "model_status")).toHaveLength(2);

    // A damaged download deletes the partial file: the next attempt is a retry.
    status = missing;
    suite.native.handle("download_model", () => {
      throw "The download arrived damaged, so it was deleted. Try again.";
    });
    await page.getByRole("button", { name: "Resume download" }).click();
    await expect.poll(() => failure.textContent()).toBe("The download arrived damaged, so it was deleted. Try again.");
    await page.getByRole("button", { name: "Try again" }).waitFor();

    held = gate<ModelStatus | string>();
    suite.native.handle("download_model", heldDownload);
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => failure.count()).toBe(0);
    await suite.screen.dispatch("model-progress", { received: 2_497_281_120, total: 2_497_281_120, phase: "ready" });
    status = READY_MODEL;
    held.open(READY_MODEL);
    await page.getByText("Installed and verified").waitFor();
    expect(await page.locator(".badge-ready").textContent()).toBe(" Ready");
    expect(await bar.count()).toBe(0);
  });

  it("takes progress from a download started elsewhere", async () => {
    suite.native.handle("model_status", () => missing);
    const page = await open();
    await suite.screen.dispatch("model-progress", {
      received: 500_000_000,
      total: 2_497_281_120,
      phase: "downloading",
    });
    await expect.poll(() => page.locator(".model-progress-text").textContent()).toBe("0.5 GB of 2.5 GB");
    expect(await page.getByRole("button", { name: "Download" }).count()).toBe(0);
  });
});
