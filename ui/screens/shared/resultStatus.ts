// What the status chip of a window that shows one capture (panel, documents) says after a copy or a cleaning.

import type { Format } from "../../render/render";
import type { Capture, PartsVersion } from "../../store/captures";
import { FORMAT_INFO } from "./formats";

export interface ResultStatus {
  tone: "ok" | "warn" | "err";
  text: string;
}

export function copiedStatus(format: Format, version: PartsVersion, hasCleaned: boolean): ResultStatus {
  const lead = version === "cleaned" && hasCleaned ? "Cleaned and copied" : "Copied";
  return { tone: "ok", text: `${lead} as ${FORMAT_INFO[format].name}` };
}

/** After a cleaning that was not followed by a copy. */
export function cleanedStatus(capture: Capture): ResultStatus {
  return { tone: "ok", text: capture.cleaned ? "Cleaned. Ready to copy" : "Showing the original" };
}
