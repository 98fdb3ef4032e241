import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { feedbackReport, withinTime } from "./feedback";

describe("feedbackReport", () => {
  it.each([
    ["", ""],
    ["  ab \n", "me@example.com"],
  ])("refuses a message shorter than three characters after trimming (%j)", (message, email) => {
    expect(feedbackReport(message, email, "0.3.1", "linux")).toBeNull();
  });

  it("sends the trimmed message, a blank line and the app line, with the trimmed address apart", () => {
    expect(feedbackReport("  The copy button is grey. \n", "  me@example.com ", "0.3.1", "linux")).toEqual({
      message: "The copy button is grey.\n\nApp 0.3.1 on linux",
      details: "Email: me@example.com",
    });
    expect(feedbackReport("abc", "   ", "0.3.1", "linux")).toEqual({ message: "abc\n\nApp 0.3.1 on linux" });
  });
});

describe("withinTime", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("passes on an answer or a failure that comes in time", async () => {
    await expect(withinTime(Promise.resolve("/path"), 8000)).resolves.toBe("/path");
    await expect(withinTime(Promise.reject("disk full"), 8000)).rejects.toBe("disk full");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives up after the time has passed without an answer", async () => {
    const outcome = withinTime(new Promise(() => {}), 8000);
    const settled = vi.fn();
    outcome.catch(settled);
    await vi.advanceTimersByTimeAsync(7999);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toHaveBeenCalledTimes(1);
  });
});
