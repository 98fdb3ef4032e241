// The one channel between this page and the native core.
//
// JSON commands go through the web view's script message handler, which answers each postMessage with a promise.
// Raw bytes (images to recognise, byte answers) cannot cross that handler (typed arrays arrive as plain objects), so
// they travel as POST requests to "/__ipc/<command>" on the page's own origin.
//
// Tests and the browser harness replace the native side with a `Transport` of their own:
//   - in module code (Vitest): `setTransport(fake)` before the code under test runs, `setTransport(null)` after;
//   - in a page (headless browser): define `window.__lumiscribeTransport` before the page's scripts load
//     (for example with an init script); it is picked up on the first call.
// Either way every command, shell service and event acknowledgement of the page passes through that object.

export type RawBody = ArrayBuffer | Uint8Array | Blob;

export interface Transport {
  /** Runs a JSON command; resolves with its JSON result (null when none) or rejects with anything. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Runs a raw-bytes command; resolves with an ArrayBuffer or the parsed JSON answer, or rejects with anything. */
  invokeRaw(cmd: string, body?: RawBody): Promise<unknown>;
}

interface ScriptMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

interface HostWindow {
  webkit?: { messageHandlers?: { lumiscribe?: ScriptMessageHandler } };
  __lumiscribeTransport?: Transport;
}

function host(): HostWindow {
  return globalThis as unknown as HostWindow;
}

/** Turns whatever a transport rejected with into the plain error text the native side meant. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

function toBody(body: RawBody | undefined): BodyInit | undefined {
  if (body === undefined) return undefined;
  if (body instanceof Uint8Array) return body.slice().buffer;
  return body;
}

export const webkitTransport: Transport = {
  invoke(cmd, args) {
    const handler = host().webkit?.messageHandlers?.lumiscribe;
    if (!handler) return Promise.reject(new Error("The native bridge is not available"));
    return handler.postMessage({ cmd, args });
  },
  async invokeRaw(cmd, body) {
    const url = new URL("/__ipc/" + encodeURIComponent(cmd), globalThis.location?.href);
    const response = await fetch(url, { method: "POST", body: toBody(body) });
    if (!response.ok) throw await response.text();
    const type = response.headers.get("Content-Type") ?? "";
    if (type.startsWith("application/json")) return response.json();
    return response.arrayBuffer();
  },
};

let override: Transport | null = null;

/** Replaces the native side for tests; `null` goes back to the page's own transport. */
export function setTransport(transport: Transport | null): void {
  override = transport;
}

function transport(): Transport {
  return override ?? host().__lumiscribeTransport ?? webkitTransport;
}

/** Runs a JSON command; rejects with the plain error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport().invoke(cmd, args)) as T;
  } catch (reason) {
    throw rejectionText(reason);
  }
}

/** Runs a raw-bytes command; rejects with the plain error text. */
export async function invokeRaw<T = unknown>(cmd: string, body?: RawBody): Promise<T> {
  try {
    return (await transport().invokeRaw(cmd, body)) as T;
  } catch (reason) {
    throw rejectionText(reason);
  }
}
