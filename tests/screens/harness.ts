// Opens pages of the served build in headless Chromium with the native core simulated by a FakeNative in Node.
// The page sees the ordinary transport seam (`window.__lumiscribeTransport`), defined before its scripts run; every
// command crosses to Node, so tests read the calls, the database, the clipboard and the events there.
//
// A test file calls `screenSuite()` once: one browser for the file, a fresh simulated native side for each test, and
// after each test the opened pages closed and checked for errors. A page opened as a window (with its label) gets
// the events sent to every window and to its label, as the native core delivers them, so a test can follow a
// capture across the overlay, the engine and the panel.

import { afterAll, afterEach, beforeAll, beforeEach, expect, inject } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchBrowser } from "./browser";
import { createFakeNative, type FakeNative } from "../../ui/test-support/fake-native";

export interface Viewport {
  width: number;
  height: number;
}

const VIEWPORT: Viewport = { width: 1000, height: 700 };

type Envelope = { ok: true; value: unknown; raw?: string } | { ok: false; error: string };

function errorString(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

async function answer(work: () => Promise<unknown>): Promise<Envelope> {
  try {
    const value = await work();
    if (value instanceof ArrayBuffer) return { ok: true, value: null, raw: Buffer.from(value).toString("base64") };
    return { ok: true, value: value ?? null };
  } catch (reason) {
    return { ok: false, error: errorString(reason) };
  }
}

export interface OpenedScreen {
  page: Page;
  /** Uncaught errors and console errors of the page. */
  problems: string[];
  /** Delivers a native event to the page. */
  dispatch(name: string, payload?: unknown): Promise<void>;
}

/** Opens `url` in a new page of `context`, with `native` answering every command of the page. */
export async function openScreen(
  context: BrowserContext,
  url: string,
  native: FakeNative,
  viewport: Viewport = VIEWPORT,
): Promise<OpenedScreen> {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  const problems: string[] = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  await page.exposeFunction("__nativeInvoke", (cmd: string, args: Record<string, unknown>) =>
    answer(() => native.invoke(cmd, args ?? {})),
  );
  await page.exposeFunction("__nativeInvokeRaw", (cmd: string, body: string | null) =>
    answer(() => native.invokeRaw(cmd, body === null ? undefined : Buffer.from(body, "base64"))),
  );
  await page.addInitScript(() => {
    type Envelope = { ok: true; value: unknown; raw?: string } | { ok: false; error: string };
    const host = window as unknown as {
      __nativeInvoke(cmd: string, args: unknown): Promise<Envelope>;
      __nativeInvokeRaw(cmd: string, body: string | null): Promise<Envelope>;
      __lumiscribeTransport: unknown;
    };
    const unwrap = (envelope: Envelope) => {
      if (!envelope.ok) throw envelope.error;
      if (envelope.raw !== undefined) {
        const bytes = Uint8Array.from(atob(envelope.raw), (c) => c.charCodeAt(0));
        return bytes.buffer;
      }
      return envelope.value;
    };
    const toBase64 = async (body: unknown): Promise<string | null> => {
      if (body === undefined || body === null) return null;
      const bytes = new Uint8Array(body instanceof Blob ? await body.arrayBuffer() : (body as ArrayBuffer));
      let text = "";
      for (const byte of bytes) text += String.fromCharCode(byte);
      return btoa(text);
    };
    host.__lumiscribeTransport = {
      invoke: async (cmd: string, args: unknown) => unwrap(await host.__nativeInvoke(cmd, args)),
      invokeRaw: async (cmd: string, body?: unknown) => unwrap(await host.__nativeInvokeRaw(cmd, await toBase64(body))),
    };
  });
  await page.goto(url);
  return {
    page,
    problems,
    dispatch: (name, payload = null) =>
      page.evaluate(
        ([event, data]) =>
          (window as unknown as { __lumiscribe: { dispatch(n: string, p: unknown): void } }).__lumiscribe.dispatch(
            event as string,
            data,
          ),
        [name, payload] as const,
      ),
  };
}

/** The address of a served page: a route of the app ("#/engine") or a fixture ("fixtures/settings.html#/x"). */
export function pageAddress(address: string): string {
  return new URL(address, inject("pageUrl")).href;
}

export interface OpenOptions {
  viewport?: Viewport;
  /** Open in a browser context of this test's own, which `finish` closes: for a test that installs a clock. */
  ownContext?: boolean;
  /** The window label ("engine", "panel"...): the page then receives the events the native side sends. */
  window?: string;
}

export interface ScreenSuite {
  /** The simulated native side of the running test, over a fresh database. */
  readonly native: FakeNative;
  /** The screen the running test opened last. */
  readonly screen: OpenedScreen;
  /** Every screen the running test opened, in order. */
  readonly screens: readonly OpenedScreen[];
  /** Opens a served page (see `pageAddress`) with the running test's native side. */
  open(address: string, options?: OpenOptions): Promise<Page>;
  /** Closes the opened pages and checks that they logged no error; runs after every test by itself. */
  finish(): Promise<void>;
}

export function screenSuite(): ScreenSuite {
  let browser: Browser | undefined;
  let shared: BrowserContext | undefined;
  let own: BrowserContext | undefined;
  let native: FakeNative | undefined;
  let opened: OpenedScreen[] = [];

  const finish = async () => {
    const problems = opened.flatMap((screen) => screen.problems);
    for (const screen of opened) await screen.page.close();
    await own?.close();
    opened = [];
    own = undefined;
    expect(problems).toEqual([]);
  };

  beforeAll(async () => {
    browser = await launchBrowser();
    shared = await browser.newContext({ viewport: VIEWPORT });
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    native = await createFakeNative();
  });
  afterEach(finish);

  return {
    get native() {
      if (!native) throw new Error("the native side exists only while a test runs");
      return native;
    },
    get screen() {
      const last = opened[opened.length - 1];
      if (!last) throw new Error("no screen is open");
      return last;
    },
    get screens() {
      return opened;
    },
    async open(address, options = {}) {
      let context = shared!;
      if (options.ownContext) {
        own = await browser!.newContext({ viewport: VIEWPORT });
        context = own;
      }
      if (!native) throw new Error("open a screen inside a test");
      const screen = await openScreen(context, pageAddress(address), native, options.viewport);
      opened.push(screen);
      const label = options.window;
      if (label !== undefined) {
        native.onSent((sent) => {
          if ((sent.label === undefined || sent.label === label) && !screen.page.isClosed()) {
            screen.dispatch(sent.event, sent.payload).catch(() => {
              // The page went away meanwhile, as a closed window does.
            });
          }
        });
      }
      return screen.page;
    },
    finish,
  };
}

/** Installs the page's fake clock and stops it, so time moves only as far as the test runs it. */
export async function pauseClock(page: Page): Promise<void> {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1_000);
}

/** Model runs whose answer a refinement cannot use, by name: a `run_llama` handler each. */
export const UNUSABLE_MODEL_ANSWERS: [string, () => string][] = [
  ["answers that fail the checks", () => '{"blocks":[],"dropped":[]}'],
  [
    "a runner failure",
    () => {
      throw "llama-completion exited with status 1";
    },
  ],
];
