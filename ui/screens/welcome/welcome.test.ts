import { describe, expect, it } from "vitest";
import type { ModelStatus, ScreenPermission } from "../../native/bridge";
import { asProgress, downloadPercent, gigabytes, progressLine, welcomeView } from "./welcome";

const model = (state: ModelStatus["state"]): ModelStatus => ({
  state,
  id: "m",
  version: "v",
  size: 2_497_281_120,
  error: null,
});

type Row = [
  string,
  ModelStatus | null,
  ScreenPermission | null,
  string,
  boolean,
  string,
  string | null,
  string,
  boolean,
];

describe("welcomeView", () => {
  // Steps are written id:number:state, state being done, active or waiting.
  it.each<Row>([
    [
      "no model yet",
      model("missing"),
      "not_required",
      "linux",
      false,
      "download:1:active try:2:waiting",
      "Set up later",
      "Start using Lumiscribe",
      false,
    ],
    [
      "statuses not loaded",
      null,
      null,
      "linux",
      false,
      "download:1:active try:2:waiting",
      "Set up later",
      "Start using Lumiscribe",
      false,
    ],
    [
      "model ready, no capture",
      model("ready"),
      "not_required",
      "linux",
      false,
      "download:1:done try:2:active",
      "Skip",
      "Start using Lumiscribe",
      true,
    ],
    [
      "model ready and a capture",
      model("ready"),
      "not_required",
      "linux",
      true,
      "download:1:done try:2:done",
      null,
      "Done",
      true,
    ],
    [
      "a capture but no model",
      model("partial"),
      "not_required",
      "linux",
      true,
      "download:1:active try:2:waiting",
      "Set up later",
      "Start using Lumiscribe",
      false,
    ],
    [
      "macOS, refused",
      model("ready"),
      "denied",
      "macos",
      false,
      "download:1:done permission:2:active try:3:waiting",
      "Skip",
      "Start using Lumiscribe",
      true,
    ],
    [
      "macOS, granted",
      model("ready"),
      "granted",
      "macos",
      false,
      "download:1:done permission:2:done try:3:active",
      "Skip",
      "Start using Lumiscribe",
      true,
    ],
    [
      "macOS, refused, a capture",
      model("ready"),
      "denied",
      "macos",
      true,
      "download:1:done permission:2:active try:3:waiting",
      null,
      "Done",
      true,
    ],
  ])("%s", (_name, status, permission, os, hasCapture, steps, quiet, primary, enabled) => {
    const view = welcomeView({ model: status, permission, os, hasCapture });
    const shown = view.steps
      .map((step) => `${step.id}:${step.number}:${step.done ? "done" : step.active ? "active" : "waiting"}`)
      .join(" ");
    expect(shown).toBe(steps);
    expect([view.quiet, view.primary, view.primaryEnabled]).toEqual([quiet, primary, enabled]);
  });
});

describe("download progress", () => {
  it.each([
    [{ received: 0, total: 0, phase: "downloading" }, 0, "0.0 GB of 0.0 GB"],
    [{ received: 1_248_640_560, total: 2_497_281_120, phase: "downloading" }, 50, "1.2 GB of 2.5 GB"],
    [{ received: 2_497_281_120, total: 2_497_281_120, phase: "verifying" }, 100, "Checking the file…"],
    [{ received: 3_000_000_000, total: 2_497_281_120, phase: "downloading" }, 100, "3.0 GB of 2.5 GB"],
  ] as const)("%j is %i%% and reads %j", (progress, percent, line) => {
    expect(downloadPercent(progress)).toBe(percent);
    expect(progressLine(progress)).toBe(line);
  });

  it("reads Starting… before the first event and sizes to one decimal", () => {
    expect(progressLine(null)).toBe("Starting…");
    expect(gigabytes(2_497_281_120)).toBe("2.5 GB");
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
  ])("takes %j as %j", (payload, progress) => {
    expect(asProgress(payload)).toEqual(progress);
  });
});
