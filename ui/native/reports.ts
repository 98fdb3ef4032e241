// Error and feedback reports. Nothing leaves the device: the native side writes each report as a small file in the
// user's data folder and answers its path, or rejects with the reason it could not.

import { invoke } from "./ipc";

export type ReportKind = "feedback" | "error";

export function writeReport(kind: ReportKind, message: string, details?: string): Promise<string> {
  const args: Record<string, unknown> = { kind, message };
  if (details !== undefined && details !== "") args.details = details;
  return invoke<string>("report:write", args);
}
