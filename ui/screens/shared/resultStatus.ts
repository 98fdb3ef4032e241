// What a window that shows one capture (panel, documents) says after a copy, a cleaning or the model's refinement.

import type { Format } from "../../render/render";
import type { Capture, PartsVersion } from "../../store/captures";
import type { Refinement } from "../../store/settings";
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

/** What the chip says once the model's structure has replaced the instant one, or null to leave the chip as it is. */
export function refinedStatus(refine: Refinement, format: Format): ResultStatus | null {
  if (refine === "copied") return { tone: "ok", text: `Refined and copied as ${FORMAT_INFO[format].name}` };
  if (refine === "kept") return { tone: "ok", text: "Refined. Your clipboard was left as it was" };
  if (refine === "refined") return { tone: "ok", text: "Refined. Ready to copy" };
  return null;
}

/** The quiet line under the title about the model's refinement, or null when there is nothing to say. */
export function refinementNote(refine: Refinement | null, shown: "captures" | "documents"): string | null {
  if (refine === "refining") return "Refining the layout on this device…";
  if (refine === "failed") return "The model couldn't refine this, so the quick layout stays.";
  if (refine === "no-model") return `A quick layout. Set up the reading model to have ${shown} refined.`;
  return null;
}
