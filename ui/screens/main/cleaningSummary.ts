// One line about what a cleaning changed, shown beside the Version control.

import type { CleaningReport } from "../../store/captures";
import { counted } from "../shared/counts";

export function cleaningSummary(report: CleaningReport | null | undefined): string {
  if (!report) return "";
  const pieces: string[] = [];
  const hidden = Object.values(report.replaced ?? {}).reduce((sum, n) => sum + (Number(n) || 0), 0);
  if (hidden !== 0) pieces.push(`${counted(hidden, "detail", "details")} hidden`);
  if (report.terms)
    pieces.push(`${report.terms} company ${report.terms === 1 ? "specific" : "specifics"} made generic`);
  if (report.rewritten) pieces.push(`${counted(report.rewritten, "passage", "passages")} rewritten`);
  if (report.changed !== null && report.changed !== undefined) {
    pieces.push(`${Math.round(report.changed * 100)}% of words changed`);
  }
  return pieces.length > 0 ? pieces.join(" · ") : "Nothing needed changing";
}
