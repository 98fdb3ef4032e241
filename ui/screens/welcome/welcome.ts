// The welcome flow's decisions, apart from the DOM: which steps show, which one is active and done, and what the
// footer offers.

import type { ModelStatus, ScreenPermission } from "../../native/bridge";

export type StepId = "download" | "permission" | "try";

export interface WelcomeState {
  model: ModelStatus | null;
  permission: ScreenPermission | null;
  os: string | undefined;
  hasCapture: boolean;
}

export interface StepView {
  id: StepId;
  number: number;
  done: boolean;
  active: boolean;
}

export interface WelcomeView {
  ready: boolean;
  steps: StepView[];
  /** The quiet footer button, or null when there is none. */
  quiet: "Skip" | "Set up later" | null;
  primary: "Done" | "Start using Lumiscribe";
  primaryEnabled: boolean;
}

export function welcomeView({ model, permission, os, hasCapture }: WelcomeState): WelcomeView {
  const ready = model?.state === "ready";
  const permissionStep = os === "macos";
  const permitted = permission !== "denied";
  const active: StepId = !ready ? "download" : permissionStep && !permitted ? "permission" : "try";
  const ids: StepId[] = permissionStep ? ["download", "permission", "try"] : ["download", "try"];
  const steps = ids.map((id, index) => {
    const isActive = id === active;
    // Captures work before the model is there (laid out at once), so a first capture counts then too.
    const done = id === "download" ? ready : id === "permission" ? permitted : hasCapture && (isActive || !ready);
    return { id, number: index + 1, done, active: id === "try" ? isActive && !hasCapture : isActive };
  });
  const finished = hasCapture && ready;
  return {
    ready,
    steps,
    quiet: finished ? null : ready ? "Skip" : "Set up later",
    primary: finished ? "Done" : "Start using Lumiscribe",
    primaryEnabled: ready || hasCapture,
  };
}
