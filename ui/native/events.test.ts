import { afterEach, describe, expect, it } from "vitest";
import { setTransport, type Transport } from "./ipc";

const sent: { cmd: string; args: Record<string, unknown> }[] = [];
let failSends = false;
const recorder: Transport = {
  async invoke(cmd, args) {
    sent.push({ cmd, args });
    if (failSends) throw new Error("window is gone");
    return null;
  },
  invokeRaw: async () => null,
};
setTransport(recorder);

// Loaded after the transport is in place: loading is what tells the native side this page takes events.
const { emitEvent, emitTo, onEvent, resetEvents } = await import("./events");
const page = globalThis as unknown as { __lumiscribe: { dispatch(name: string, payload: unknown): void } };

afterEach(() => {
  resetEvents();
  failSends = false;
  sent.length = 0;
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("events from the native side", () => {
  it("announce readiness once, when the module loads", async () => {
    expect(sent).toEqual([{ cmd: "event:ready", args: {} }]);
    await import("./events");
    expect(sent.filter((message) => message.cmd === "event:ready")).toHaveLength(1);
  });

  it("reach every subscriber of their name with the payload, until it unsubscribes", () => {
    const seen: unknown[] = [];
    const stop = onEvent("collect-region", (payload) => seen.push(["a", payload]));
    onEvent("collect-region", (payload) => seen.push(["b", payload]));
    onEvent("navigate", (payload) => seen.push(["other", payload]));
    page.__lumiscribe.dispatch("collect-region", { blocks: [] });
    stop();
    page.__lumiscribe.dispatch("collect-region", 2);
    expect(seen).toEqual([
      ["a", { blocks: [] }],
      ["b", { blocks: [] }],
      ["b", 2],
    ]);
  });

  it("are held until the first subscriber of their name arrives, in order", async () => {
    page.__lumiscribe.dispatch("collect-region", 1);
    page.__lumiscribe.dispatch("collect-region", 2);
    page.__lumiscribe.dispatch("navigate", "settings");
    const regions: unknown[] = [];
    onEvent("collect-region", (payload) => regions.push(payload));
    await tick();
    expect(regions).toEqual([1, 2]);
    const later: unknown[] = [];
    onEvent("collect-region", (payload) => later.push(payload));
    await tick();
    expect(later).toEqual([]);
  });

  it("still reach the other subscribers when one of them throws", () => {
    const seen: string[] = [];
    const quiet = console.error;
    console.error = () => {};
    try {
      onEvent("captures-changed", () => {
        throw new Error("broken screen");
      });
      onEvent("captures-changed", () => seen.push("reloaded"));
      page.__lumiscribe.dispatch("captures-changed", null);
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual(["reloaded"]);
  });
});

describe("events to other windows", () => {
  it("broadcast by name with an empty payload, or to one window by label", async () => {
    await emitEvent("captures-changed");
    await emitTo("collect", "collect-region", { blocks: [] });
    expect(sent).toEqual([
      { cmd: "event:emit", args: { event: "captures-changed", payload: null } },
      { cmd: "event:emit_to", args: { label: "collect", event: "collect-region", payload: { blocks: [] } } },
    ]);
  });

  it("ignore a failed send", async () => {
    failSends = true;
    await expect(emitEvent("settings-changed")).resolves.toBeUndefined();
    await expect(emitTo("collect", "collect-region", null)).resolves.toBeUndefined();
  });
});
