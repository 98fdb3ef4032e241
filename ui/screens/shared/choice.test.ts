import { describe, expect, it } from "vitest";
import { stepChoice } from "./choice";

describe("stepChoice", () => {
  const three = ["a", "b", "c"];
  it.each([
    ["b", "ArrowRight", "c"],
    ["c", "ArrowRight", "a"],
    ["a", "ArrowLeft", "c"],
    ["b", "ArrowLeft", "a"],
    ["b", "ArrowUp", null],
    ["b", "Enter", null],
    ["x", "ArrowRight", "b"],
  ])("from %s, %s chooses %s", (current, key, next) => {
    expect(stepChoice(three, current, key)).toBe(next);
  });

  it("stays on a single option and does nothing without options", () => {
    expect(stepChoice(["only"], "only", "ArrowLeft")).toBe("only");
    expect(stepChoice([], "x", "ArrowRight")).toBeNull();
  });
});
