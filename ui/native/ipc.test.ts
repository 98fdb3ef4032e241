import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { errorText, nativeBridge } from "./bridge";
import { invoke, invokeRaw, setTransport } from "./ipc";

type Host = { webkit?: unknown; location?: unknown };
const host = globalThis as Host;

afterEach(() => {
  setTransport(null);
  delete host.webkit;
});

/** Installs a script message handler the way the web view exposes it. */
function installHandler(answer: (message: { cmd: string; args: Record<string, unknown> }) => Promise<unknown>) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  host.webkit = {
    messageHandlers: {
      lumiscribe: {
        postMessage(message: { cmd: string; args: Record<string, unknown> }) {
          sent.push(message);
          return answer(message);
        },
      },
    },
  };
  return sent;
}

describe("JSON commands", () => {
  it("posts the command name with its named arguments and resolves with the result", async () => {
    const sent = installHandler(async () => ({ version: "0.3.1", os: "linux" }));
    await expect(nativeBridge.appInfo()).resolves.toEqual({ version: "0.3.1", os: "linux" });
    await nativeBridge.captureSelection({ x: 1, y: 2, w: 3, h: 4, viewWidth: 1280 });
    await nativeBridge.showPanel(7, { x: 10, y: 20, w: 30, h: 40 });
    expect(sent).toEqual([
      { cmd: "app_info", args: {} },
      { cmd: "capture_selection", args: { x: 1, y: 2, w: 3, h: 4, viewWidth: 1280 } },
      { cmd: "show_panel", args: { captureId: 7, selection: { x: 10, y: 20, w: 30, h: 40 } } },
    ]);
  });

  it("resolves commands without a value with undefined", async () => {
    installHandler(async () => null);
    await expect(nativeBridge.closeOverlay()).resolves.toBeUndefined();
  });

  it.each([
    ["a plain string", "No screenshot is held", "No screenshot is held"],
    ["an Error", new Error("Model file is missing"), "Model file is missing"],
    ["an object with a message", { message: "argument selection missing" }, "argument selection missing"],
  ])("rejects with the plain error text when the transport rejects with %s", async (_, reason, text) => {
    installHandler(() => Promise.reject(reason));
    const failure = await nativeBridge.modelStatus().catch((error: unknown) => error);
    expect(failure).toBe(text);
    expect(errorText(failure)).toBe(text);
  });

  it("rejects when the page runs outside the app", async () => {
    await expect(invoke("app_info")).rejects.toBe("The native bridge is not available");
  });

  it("prefers a transport set for tests over the web view", async () => {
    installHandler(async () => "from the web view");
    setTransport({ invoke: async (cmd) => `simulated ${cmd}`, invokeRaw: async () => null });
    await expect(invoke("app_info")).resolves.toBe("simulated app_info");
  });
});

describe("raw-bytes commands", () => {
  let server: Server;
  const received: { url?: string; method?: string; body: Buffer }[] = [];

  function readBody(request: IncomingMessage): Promise<Buffer> {
    return new Promise((resolve) => {
      const chunks: Buffer[] = [];
      request.on("data", (chunk: Buffer) => chunks.push(chunk));
      request.on("end", () => resolve(Buffer.concat(chunks)));
    });
  }

  beforeAll(async () => {
    server = createServer(async (request, response) => {
      const body = await readBody(request);
      received.push({ url: request.url, method: request.method, body });
      if (request.url === "/__ipc/get_screenshot") {
        response.writeHead(200, { "Content-Type": "application/octet-stream" });
        response.end(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 255]));
      } else if (request.url === "/__ipc/ocr_image" && body.length > 0) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify([{ text: "Hello", box: { x: 0, y: 0, w: 1, h: 1 }, confidence: 0.9 }]));
      } else if (request.url === "/__ipc/ocr_image") {
        response.writeHead(400, { "Content-Type": "text/plain; charset=utf-8" });
        response.end("The image is empty");
      } else {
        response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
        response.end("unknown command");
      }
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const { port } = server.address() as AddressInfo;
    host.location = { href: `http://127.0.0.1:${port}/index.html` };
  });

  afterAll(async () => {
    delete host.location;
    await new Promise((resolve) => server.close(resolve));
  });

  it("fetches a screenshot as raw bytes from the page's own origin", async () => {
    const bytes = await invokeRaw<ArrayBuffer>("get_screenshot");
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    expect(received.at(-1)).toMatchObject({ url: "/__ipc/get_screenshot", method: "POST" });
  });

  it("posts PNG bytes as the whole body and parses a JSON answer", async () => {
    const png = new Uint8Array([1, 2, 3, 0, 250]);
    const lines = await nativeBridge.ocrImage(png.subarray(1, 4));
    expect(lines).toEqual([{ text: "Hello", box: { x: 0, y: 0, w: 1, h: 1 }, confidence: 0.9 }]);
    expect([...received.at(-1)!.body]).toEqual([2, 3, 0]);
  });

  it.each([
    ["an error status", () => nativeBridge.ocrImage(new Uint8Array()), "The image is empty"],
    ["an unknown command", () => invokeRaw("no_such_command"), "unknown command"],
  ])("rejects with the body text on %s", async (_, call, text) => {
    await expect(call()).rejects.toBe(text);
  });
});

describe("errorText", () => {
  it.each([
    ["a text", "No screenshot is held", "No screenshot is held"],
    ["an error", new TypeError("bad input"), "bad input"],
    ["an error without a message", new Error(""), "Something went wrong"],
    ["an empty text", "", "Something went wrong"],
    ["a number", 42, "Something went wrong"],
    ["undefined", undefined, "Something went wrong"],
    ["a plain object", { message: 1 }, "Something went wrong"],
  ])("of %s", (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});
