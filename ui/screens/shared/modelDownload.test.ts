import { describe, expect, it } from "vitest";
import type { DownloadProgress, ModelStatus } from "../../native/bridge";
import { READY_MODEL } from "../../test-support/fake-native";
import { asProgress, downloadPercent, downloadRunning, gigabytes, progressLine } from "./modelDownload";

const status = (state: ModelStatus["state"]): ModelStatus => ({ ...READY_MODEL, state });
const progress = (received: number, total: number, phase: DownloadProgress["phase"] = "downloading") => ({
  received,
  total,
  phase,
});

describe("model download display", () => {
  it("writes sizes in gigabytes with one decimal", () => {
    expect([2_497_281_120, 0, 49_999_999, 1_250_000_000].map(gigabytes)).toEqual([
      "2.5 GB",
      "0.0 GB",
      "0.0 GB",
      "1.3 GB",
    ]);
  });

  it.each([
    [progress(1_000_000_000, 2_497_281_120), 40, "1.0 GB of 2.5 GB"],
    [progress(1_248_640_560, 2_497_281_120), 50, "1.2 GB of 2.5 GB"],
    [progress(2_497_281_120, 2_497_281_120), 100, "2.5 GB of 2.5 GB"],
    [progress(3_000_000_000, 2_497_281_120), 100, "3.0 GB of 2.5 GB"],
    [progress(5, 0), 0, "0.0 GB of 0.0 GB"],
    [progress(0, 0), 0, "0.0 GB of 0.0 GB"],
    [progress(2_497_281_120, 2_497_281_120, "verifying"), null, "Checking the file…"],
  ])("shows %j as %s percent and %j", (event, percent, text) => {
    expect(downloadPercent(event)).toBe(percent);
    expect(progressLine(event)).toBe(text);
  });

  it("reads Starting… before the first event", () => {
    expect(progressLine(null)).toBe("Starting…");
  });

  it("counts a download as running while waiting or while events arrive for a model that is not ready", () => {
    expect(downloadRunning(true, null, status("missing"))).toBe(true);
    expect(downloadRunning(false, progress(1, 2), status("partial"))).toBe(true);
    expect(downloadRunning(false, progress(1, 2), null)).toBe(true);
    expect(downloadRunning(false, progress(2, 2, "ready"), status("ready"))).toBe(false);
    expect(downloadRunning(false, null, status("missing"))).toBe(false);
  });

  it.each([
    [null, null],
    ["50%", null],
    [{ received: "1", total: 2, phase: "downloading" }, null],
    [{ received: 1, total: 2, phase: "paused" }, null],
    [
      { received: 1, total: 2, phase: "ready" },
      { received: 1, total: 2, phase: "ready" },
    ],
  ])("takes the event payload %j as %j", (payload, expected) => {
    expect(asProgress(payload)).toEqual(expected);
  });
});
