import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { saveSetting } from "../../ui/store/settings";
import { gate } from "../../ui/test-support/fake-native";
import { ASKING_SENTENCE, LINUX_DENIED_SENTENCE } from "../../ui/screens/overlay/OverlayParts";
import { screenSuite } from "./harness";

const suite = screenSuite();

async function open(mode = "single", viewport = { width: 1000, height: 700 }): Promise<Page> {
  return suite.open(`#/overlay?mode=${mode}`, { viewport });
}

const phase = (page: Page) => page.locator(".overlay").getAttribute("data-phase");
const selectionBox = (page: Page) =>
  page.locator(".overlay-selection").evaluate((element) => {
    const style = (element as HTMLElement).style;
    return [style.left, style.top, style.width, style.height].map((value) => parseFloat(value));
  });

async function drag(page: Page, from: [number, number], to: [number, number]) {
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps: 4 });
  await page.mouse.up();
}

describe("selecting", () => {
  it("lets the native frozen screen through, follows the pointer with guides and reads a dragged area", async () => {
    const page = await open();
    await expect.poll(() => phase(page)).toBe("select");
    // The native side paints the frozen screen under the page: nothing of the page may cover it.
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body, document.querySelector(".overlay")!].map(
        (element) => getComputedStyle(element).backgroundColor,
      ),
    );
    expect(backgrounds).toEqual(["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    expect(suite.native.commands()).not.toContain("get_screenshot");
    expect(await page.locator(".overlay").getAttribute("aria-label")).toBe(
      "Drag over the text to copy. Arrow keys move a selection, Shift with arrows resizes, Enter reads it, Escape cancels.",
    );
    expect(await page.locator(".overlay-hint").textContent()).toBe("Drag over the text you wantEsc cancel");

    await page.mouse.move(300, 200);
    await expect.poll(() => page.locator(".overlay-guide").count()).toBe(2);

    const held = gate();
    suite.native.handle("capture_selection", async () => {
      await held.promise;
      return {
        lines: [{ text: "Hello there", box: { x: 0, y: 0, w: 1, h: 1 }, confidence: 0.9 }],
        width: 300,
        height: 200,
      };
    });
    suite.native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}');
    await page.mouse.move(100, 120);
    await page.mouse.down();
    await page.mouse.move(400, 320, { steps: 4 });
    expect(await page.locator(".overlay-readout").textContent()).toBe("300 × 200");
    expect(await page.locator(".overlay-handle").count()).toBe(4);
    expect(await page.locator(".overlay-guide").count()).toBe(0);
    expect(await page.locator(".overlay-hint").count()).toBe(0);
    await page.mouse.up();

    await expect.poll(() => phase(page)).toBe("working");
    expect(await page.locator(".overlay-readout").textContent()).toBe(" Reading on this device");
    expect(await page.locator(".overlay-selection.is-working .overlay-scan").count()).toBe(1);
    expect(await page.locator(".overlay-handle").count()).toBe(0);
    expect(await page.locator(".overlay").evaluate((element) => getComputedStyle(element).cursor)).toBe("progress");
    // Pointer input is ignored while reading.
    await drag(page, [10, 10], [90, 90]);
    expect(await selectionBox(page)).toEqual([100, 120, 300, 200]);

    held.open();
    await expect.poll(() => suite.native.commands()).toContain("show_panel");
    expect(suite.native.argsOf("capture_selection")).toEqual([{ x: 100, y: 120, w: 300, h: 200, viewWidth: 1000 }]);
    expect(suite.native.argsOf("show_panel")).toEqual([
      { captureId: 1, selection: { x: 100, y: 120, w: 300, h: 200 } },
    ]);
    expect(suite.native.clipboard).toEqual([{ text: "Hello there" }]);
    expect(await suite.native.setting("lastRegion")).toBe('{"x":100,"y":120,"w":300,"h":200,"viewW":1000,"viewH":700}');
  });

  it("refuses a click and a 7 px drag with a note, and reads an 8 by 8 px drag", async () => {
    const page = await open();
    await expect.poll(() => phase(page)).toBe("select");
    await page.mouse.click(200, 200);
    const note = "That area is too small. Drag a bit wider.";
    await expect.poll(() => page.locator(".overlay-hint > span").first().textContent()).toBe(note);
    expect(await page.locator(".overlay-selection").count()).toBe(0);

    await drag(page, [200, 200], [207, 260]);
    await expect.poll(() => page.locator(".overlay-hint > span").first().textContent()).toBe(note);
    expect(suite.native.commands()).not.toContain("capture_selection");

    await drag(page, [200, 200], [208, 208]);
    await expect.poll(() => suite.native.commands()).toContain("show_panel");
    expect(suite.native.argsOf("capture_selection")).toEqual([{ x: 200, y: 200, w: 8, h: 8, viewWidth: 1000 }]);
  });

  it("moves and resizes with the keys and reads on Enter", async () => {
    const page = await open();
    await expect.poll(() => phase(page)).toBe("select");
    await page.keyboard.press("Enter");
    expect(await page.locator(".overlay-selection").count()).toBe(0);

    await page.keyboard.press("ArrowRight");
    expect(await selectionBox(page)).toEqual([356, 250, 320, 200]);
    await page.keyboard.press("Alt+ArrowDown");
    await page.keyboard.press("Shift+ArrowLeft");
    await page.keyboard.press("Shift+Alt+ArrowUp");
    expect(await selectionBox(page)).toEqual([356, 251, 304, 199]);
    expect(await page.locator(".overlay-readout").textContent()).toBe("304 × 199");

    await page.keyboard.press("Enter");
    await expect.poll(() => suite.native.commands()).toContain("show_panel");
    expect(suite.native.argsOf("capture_selection")).toEqual([{ x: 356, y: 251, w: 304, h: 199, viewWidth: 1000 }]);
  });

  it("gives the collect hint and hands the area to the collect window", async () => {
    const page = await open("collect");
    await expect.poll(() => phase(page)).toBe("select");
    expect(await page.locator(".overlay-hint > span").first().textContent()).toBe(
      "Drag over an area to add it to the session",
    );
    await drag(page, [50, 50], [250, 150]);
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    expect(suite.native.events.map((sent) => [sent.event, sent.label])).toEqual([["collect-region", "collect"]]);
    expect(suite.native.commands()).not.toContain("show_panel");
    expect(await suite.native.captureCount()).toBe(0);
  });
});

describe("the native drawing of the drag", () => {
  // Until the page's frames are out, the native side draws the dim and the dragged rectangle itself; the page says
  // which selection each new frame shows, and stops once the native side has given way.
  it("hears the selection of each settled frame until it agrees, and nothing after", async () => {
    const final = { x: 100, y: 120, w: 300, h: 200 };
    suite.native.handle("window:drawn", (args) => JSON.stringify(args.selection) === JSON.stringify(final));
    const drawn = () => suite.native.argsOf("window:drawn");
    const page = await open();
    await expect.poll(() => phase(page)).toBe("select");
    await expect.poll(() => drawn().length).toBeGreaterThan(0);
    expect(drawn()[0]).toEqual({ selection: null, card: false });

    await page.mouse.move(100, 120);
    await page.mouse.down();
    await page.mouse.move(400, 320, { steps: 4 });
    await expect.poll(() => drawn().at(-1)).toEqual({ selection: final, card: false });
    const told = drawn().length;
    await page.mouse.move(450, 350, { steps: 2 });
    await page.waitForTimeout(300);
    expect(drawn().length).toBe(told);
  });

  it("says a card covers the screen", async () => {
    suite.native.handle("window:drawn", () => false);
    const page = await suite.open("#/overlay?mode=single&denied=1");
    await expect.poll(() => phase(page)).toBe("denied");
    await expect.poll(() => suite.native.argsOf("window:drawn").at(-1)).toEqual({ selection: null, card: true });
  });
});

describe("a drag begun before the overlay has chosen its first step", () => {
  // The user drags the moment the frozen screen is there, while the model status is still on its way.
  const READY = { state: "ready", id: "m", version: "v", size: 1, error: null };
  async function dragWhileChecking(status: unknown) {
    const held = gate();
    suite.native.handle("model_status", async () => {
      await held.promise;
      if (status instanceof Error) throw status.message;
      return status;
    });
    suite.native.handle("capture_selection", () => ({
      lines: [{ text: "Hello there", box: { x: 0, y: 0, w: 1, h: 1 }, confidence: 0.9 }],
      width: 300,
      height: 200,
    }));
    suite.native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}');
    const page = await open();
    await expect.poll(() => suite.native.commands()).toContain("model_status");
    expect(await phase(page)).toBe("checking");
    // Already dimmed: the first frame is the one the user drags on.
    expect(await page.locator(".overlay-dim").count()).toBe(1);
    return { page, held };
  }

  it.each([
    ["released before", true],
    ["released after", false],
  ])("is read as drawn once selecting starts, %s", async (_, releasedEarly) => {
    const { page, held } = await dragWhileChecking(READY);
    await page.mouse.move(100, 120);
    await page.mouse.down();
    await page.mouse.move(250, 220, { steps: 2 });
    if (!releasedEarly) {
      held.open();
      await expect.poll(() => phase(page)).toBe("select");
    }
    await page.mouse.move(400, 320, { steps: 2 });
    await page.mouse.up();
    expect(await selectionBox(page)).toEqual([100, 120, 300, 200]);
    if (releasedEarly) {
      expect(suite.native.commands()).not.toContain("capture_selection");
      held.open();
    }
    await expect.poll(() => suite.native.commands()).toContain("show_panel");
    expect(suite.native.argsOf("capture_selection")).toEqual([{ x: 100, y: 120, w: 300, h: 200, viewWidth: 1000 }]);
  });

  it("is dropped when the overlay opens on a card instead", async () => {
    const { page, held } = await dragWhileChecking(new Error("cannot read the model folder: permission denied"));
    await drag(page, [100, 120], [400, 320]);
    held.open();
    await expect.poll(() => phase(page)).toBe("error");
    expect(suite.native.commands()).not.toContain("capture_selection");
  });
});

describe("Escape", () => {
  it("closes while the model status is still being checked", async () => {
    const held = gate();
    suite.native.handle("model_status", async () => {
      await held.promise;
      return null;
    });
    const page = await open();
    await expect.poll(() => suite.native.commands()).toContain("model_status");
    expect(await phase(page)).toBe("checking");
    expect(await page.locator(".overlay").getAttribute("aria-busy")).toBe("true");
    await page.keyboard.press("Escape");
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    held.open();
  });

  it("closes while reading, and the reading then stores, copies and shows nothing", async () => {
    // With the model only, the reading waits for the model: the longest wait there is to cancel.
    await saveSetting(suite.native.db, "structure", "model");
    const held = gate();
    suite.native.handle("run_llama", async () => {
      await held.promise;
      return '{"blocks":[{"type":"paragraph","lineIds":[0,1]}],"dropped":[]}';
    });
    const page = await open();
    await expect.poll(() => phase(page)).toBe("select");
    await drag(page, [100, 100], [300, 200]);
    await expect.poll(() => suite.native.commands()).toContain("run_llama");
    expect(await page.locator(".overlay-readout").textContent()).toBe(" Reading on this device");
    await page.keyboard.press("Escape");
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    held.open();
    await page.waitForTimeout(300);
    expect(await suite.native.captureCount()).toBe(0);
    expect(suite.native.clipboard).toEqual([]);
    expect(suite.native.commands()).not.toContain("show_panel");
    // The page, still alive until the suite.native close lands, shows no error for a cancelled reading.
    expect(await phase(page)).toBe("working");
  });
});

describe("error cards", () => {
  async function failWith(configure: () => void, mode = "single") {
    configure();
    const page = await open(mode);
    await expect.poll(() => phase(page)).toBe("select");
    await drag(page, [100, 100], [300, 200]);
    await expect.poll(() => phase(page)).toBe("error");
    return page;
  }

  const card = (page: Page) => page.locator(".overlay-card [role=alert]");

  it("says no text was found, and Try again starts a new capture in the same mode", async () => {
    const page = await failWith(
      () => suite.native.handle("capture_selection", () => ({ lines: [], width: 10, height: 10 })),
      "collect",
    );
    expect(await card(page).locator("h2").textContent()).toBe("No text found here");
    expect(await card(page).locator("p").textContent()).toBe(
      "Try a larger area, or one where the text is sharper. Nothing was copied.",
    );
    expect(await page.locator(".overlay-dim").count()).toBe(1);
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => suite.native.argsOf("start_capture")).toEqual([{ mode: "collect" }]);
    expect(suite.native.commands()).not.toContain("run_llama");
  });

  it("says the layout did not check out after two model answers, and Close closes", async () => {
    await saveSetting(suite.native.db, "structure", "model");
    const page = await failWith(() =>
      suite.native.handle("run_llama", () => '{"blocks":[{"type":"paragraph","lineIds":[0]}],"dropped":[]}'),
    );
    expect(await card(page).locator("h2").textContent()).toBe("Couldn't lay this out");
    expect(await card(page).locator("p").textContent()).toBe(
      "The text was read but its layout didn't check out twice in a row. Try a smaller area. Nothing was copied.",
    );
    expect(suite.native.argsOf("run_llama")).toHaveLength(2);
    expect(await suite.native.captureCount()).toBe(0);
    await page.getByRole("button", { name: "Close" }).click();
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
  });

  it("shows other failures word for word; repeat retries as single and a failed retry closes", async () => {
    await saveSetting(suite.native.db, "lastRegion", '{"x":10,"y":10,"w":200,"h":100,"viewW":1000,"viewH":700}');
    suite.native.handle("capture_selection", () => {
      throw "cannot read the crop: out of memory";
    });
    suite.native.handle("start_capture", () => {
      throw "No display found";
    });
    const page = await open("repeat");
    await expect.poll(() => phase(page)).toBe("error");
    expect(await card(page).locator("h2").textContent()).toBe("Couldn't read this area");
    expect(await card(page).locator("p").textContent()).toBe("cannot read the crop: out of memory");
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    expect(suite.native.argsOf("start_capture")).toEqual([{ mode: "single" }]);
  });

  it("reads the remembered area at once in repeat mode without the model, laid out without it", async () => {
    suite.native.handle("model_status", () => ({ state: "partial", id: "m", version: "v", size: 0, error: null }));
    await saveSetting(suite.native.db, "lastRegion", '{"x":10,"y":10,"w":200,"h":100,"viewW":1000,"viewH":700}');
    await open("repeat");
    await expect.poll(() => suite.native.commands(), { timeout: 10_000 }).toContain("show_panel");
    expect(suite.native.commands()).not.toContain("run_llama");
    expect(await suite.native.captureCount()).toBe(1);
    expect(suite.native.clipboard).toHaveLength(1);
    expect(await suite.native.setting("lastAutoCopy")).toBe(
      '{"id":1,"auto":"copied","message":null,"refine":"no-model"}',
    );
  });

  it("cannot see the screen when the model status fails, and never drags on a card", async () => {
    suite.native.handle("model_status", () => {
      throw "cannot read the model folder: permission denied";
    });
    const page = await open();
    await expect.poll(() => phase(page)).toBe("error");
    expect(await card(page).locator("h2").textContent()).toBe("Couldn't see the screen");
    expect(await card(page).locator("p").textContent()).toBe("cannot read the model folder: permission denied");
    await drag(page, [10, 10], [200, 200]);
    expect(await page.locator(".overlay-selection").count()).toBe(0);
  });

  it("shows the macOS permission card without asking for a screenshot when denied", async () => {
    suite.native.handle("app_info", () => ({ version: "0.3.1", os: "macos" }));
    const page = await suite.open("#/overlay?mode=single&denied=1");
    await expect.poll(() => phase(page)).toBe("denied");
    await expect.poll(() => card(page).locator("h2").textContent()).toBe("Allow Screen Recording");
    await page.getByRole("button", { name: "Open System Settings" }).click();
    await page.getByRole("button", { name: "Not now" }).click();
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    expect(suite.native.commands()).toContain("open_screen_settings");
    expect(suite.native.commands()).not.toContain("get_screenshot");
  });

  it("says what to do when a Linux desktop refused the screenshot, and tries again", async () => {
    const page = await suite.open("#/overlay?mode=collect&denied=1");
    await expect.poll(() => phase(page)).toBe("denied");
    expect(await card(page).locator("h2").textContent()).toBe("Allow Screenshots");
    expect(await card(page).locator("p").textContent()).toBe(LINUX_DENIED_SENTENCE);
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => suite.native.argsOf("start_capture")).toEqual([{ mode: "collect" }]);
    expect(suite.native.commands()).not.toContain("open_screen_settings");
    expect(suite.native.commands()).not.toContain("model_status");
  });

  it("explains the desktop's question while it asks, and Cancel closes", async () => {
    const page = await suite.open("#/overlay?mode=single&asking=1");
    await expect.poll(() => phase(page)).toBe("asking");
    expect(await card(page).locator("h2").textContent()).toBe("Your desktop is asking");
    expect(await card(page).locator("p").textContent()).toBe(ASKING_SENTENCE);
    await drag(page, [10, 10], [200, 200]);
    expect(await page.locator(".overlay-selection").count()).toBe(0);
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => suite.native.commands()).toContain("close_overlay");
    expect(suite.native.commands()).not.toContain("capture_selection");
  });
});

describe("repeat mode", () => {
  it.each([
    ["a region from the same view", { viewW: 1000, viewH: 700 }, null],
    ["a region from a view 1 px narrower", { viewW: 999, viewH: 700 }, null],
    [
      "a region from a view 2 px narrower",
      { viewW: 998, viewH: 700 },
      "This display is a different size, so drag the area again.",
    ],
    [
      "a region beyond the right edge",
      { viewW: 1000, viewH: 700, x: 900 },
      "This display is a different size, so drag the area again.",
    ],
    ["no stored region", null, "No earlier area yet. Drag one now."],
  ])("with %s", async (_name, stored, note) => {
    if (stored) {
      await saveSetting(suite.native.db, "lastRegion", JSON.stringify({ x: 10, y: 20, w: 200, h: 100, ...stored }));
    }
    const page = await open("repeat");
    if (note === null) {
      await expect.poll(() => suite.native.commands(), { timeout: 10_000 }).toContain("show_panel");
      expect(suite.native.argsOf("capture_selection")).toEqual([{ x: 10, y: 20, w: 200, h: 100, viewWidth: 1000 }]);
    } else {
      await expect.poll(() => phase(page)).toBe("select");
      expect(await page.locator(".overlay-hint > span").first().textContent()).toBe(note);
      expect(suite.native.commands()).not.toContain("capture_selection");
    }
  });
});
