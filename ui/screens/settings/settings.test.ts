import { describe, expect, it } from "vitest";
import type { ModelStatus } from "../../native/bridge";
import {
  conflictText,
  deletedAllToast,
  downloadLabel,
  missingModelHint,
  purgedToast,
  retentionQuestion,
} from "./settings";

const status = (state: ModelStatus["state"], size = 2_497_281_120): ModelStatus => ({
  state,
  id: "qwen3-4b-instruct-2507",
  version: "q4_k_m-1",
  size,
  error: null,
});

describe("settings wording", () => {
  it("names the shortcut and keeps the accelerator and reason as the native side gave them", () => {
    expect(conflictText({ action: "capture", accelerator: "Control+Shift+G", reason: "BadAccess" })).toBe(
      "Capture shortcut Control+Shift+G isn't available: BadAccess. Pick another.",
    );
    expect(
      conflictText({ action: "collect", accelerator: "control+shift+g", reason: "it's already your Capture shortcut" }),
    ).toBe("Collect shortcut control+shift+g isn't available: it's already your Capture shortcut. Pick another.");
  });

  it.each([
    [
      7,
      3,
      "Keep captures for 7 days?",
      "3 captures are older than that and will be deleted now. Pinned captures stay.",
    ],
    [
      90,
      1,
      "Keep captures for 90 days?",
      "1 capture is older than that and will be deleted now. Pinned captures stay.",
    ],
  ] as const)("asks before keeping %i days with %i expired", (days, expired, title, body) => {
    expect(retentionQuestion(days, expired)).toEqual({ title, body });
  });

  it("counts deletions in the toasts", () => {
    expect([purgedToast(1), purgedToast(4)]).toEqual(["Deleted 1 older capture", "Deleted 4 older captures"]);
    expect([deletedAllToast(0), deletedAllToast(1), deletedAllToast(12)]).toEqual([
      "Nothing to delete",
      "Deleted 1 capture",
      "Deleted 12 captures",
    ]);
  });
});

describe("model download display", () => {
  it("gives the size of the missing model", () => {
    expect(missingModelHint(status("missing"))).toBe(
      "Capture needs this one-time download (2.5 GB). It's checked against a fingerprint before use. " +
        "The file comes from Hugging Face (Qwen3-4B-Instruct-2507, Q4_K_M).",
    );
    expect(missingModelHint(null)).toContain("(0.0 GB)");
  });

  it("offers to resume a partial file before offering a retry", () => {
    expect(downloadLabel(status("missing"), false)).toBe("Download");
    expect(downloadLabel(null, false)).toBe("Download");
    expect(downloadLabel(status("missing"), true)).toBe("Try again");
    expect(downloadLabel(status("partial"), true)).toBe("Resume download");
    expect(downloadLabel(status("partial"), false)).toBe("Resume download");
  });
});
