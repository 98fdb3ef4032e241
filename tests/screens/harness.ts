// Opens a route of the built page in headless Chromium with the native core simulated by a FakeNative in Node.
// The page sees the ordinary transport seam (`window.__lumiscribeTransport`), defined before its scripts run; every
// command crosses to Node, so tests read the calls, the database, the clipboard and the events there.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import type { FakeNative } from "../../ui/test-support/fake-native";

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** One Chromium per test file, with a fresh profile. */
export async function launchBrowser(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "lumiscribe-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1000, height: 700 },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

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

export async function openScreen(
  browser: Browser,
  url: string,
  native: FakeNative,
  viewport = { width: 1000, height: 700 },
): Promise<OpenedScreen> {
  const page = await browser.context.newPage();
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
