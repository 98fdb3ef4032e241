import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, type FakeNative } from "../../test-support/fake-native";

let native: FakeNative;
let unplug: () => void = () => {};

beforeEach(async () => {
  native = await createFakeNative();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  unplug();
  vi.restoreAllMocks();
});

/** A fresh copy of the module (so the per-page budget starts over) talking to this test's native side. */
async function reporter() {
  vi.resetModules();
  const ipc = await import("../../native/ipc");
  ipc.setTransport(native);
  unplug = () => ipc.setTransport(null);
  return (await import("./report")).reportError;
}

describe("reportError", () => {
  it("writes an error report with the context, the message and the stack, without waiting", async () => {
    const reportError = await reporter();
    const failure = new Error("disk is full");
    expect(reportError(failure, "saving a capture")).toBeUndefined();
    await vi.waitFor(() => expect(native.reports).toHaveLength(1));
    expect(native.reports[0]).toEqual({
      kind: "error",
      message: "saving a capture: disk is full",
      details: failure.stack,
    });
  });

  it.each([
    ["a native error text", "No screenshot is held", "close_overlay: No screenshot is held"],
    ["a value that is no error", [{ action: "capture" }], 'shortcut conflicts: [{"action":"capture"}]'],
  ])("describes %s", async (_name, value, message) => {
    const reportError = await reporter();
    reportError(value, message.slice(0, message.indexOf(":")));
    await vi.waitFor(() => expect(native.reports.map((report) => report.message)).toEqual([message]));
    expect(native.reports[0].details).toBeUndefined();
  });

  it("keeps long texts within what the native side accepts", async () => {
    const reportError = await reporter();
    reportError(new Error("é".repeat(100_000)));
    await vi.waitFor(() => expect(native.reports).toHaveLength(1));
    const { message, details } = native.reports[0];
    expect(new TextEncoder().encode(message).length).toBeLessThanOrEqual(64 * 1024);
    expect(new TextEncoder().encode(details ?? "").length).toBeLessThanOrEqual(64 * 1024);
  });

  it("swallows a refused report and stops writing after a loop of failures", async () => {
    const reportError = await reporter();
    native.handle("report:write", () => {
      throw "The report is too long.";
    });
    expect(() => reportError(new Error("first"))).not.toThrow();
    await vi.waitFor(() => expect(native.commands().filter((cmd) => cmd === "report:write")).toHaveLength(1));
    for (let i = 0; i < 200; i++) reportError(new Error(`again ${i}`));
    await vi.waitFor(() => expect(native.commands().filter((cmd) => cmd === "report:write")).toHaveLength(50));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(native.commands().filter((cmd) => cmd === "report:write")).toHaveLength(50);
  });
});
