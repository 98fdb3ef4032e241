import { describe, expect, it } from "vitest";
import type { ModelStatus, ScreenPermission } from "../../native/bridge";
import { welcomeView } from "./welcome";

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
      "download:1:active try:2:done",
      "Set up later",
      "Start using Lumiscribe",
      true,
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
