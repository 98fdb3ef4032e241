import { describe, expect, it } from "vitest";
import { arrowKeyRect, isTooSmall, overlayKeyAction, readoutPlacement, sizeText, spanRect } from "./geometry";

const view = { width: 1000, height: 600 };
const plain = { shift: false, alt: false };

describe("spanRect", () => {
  it.each([
    [
      { x: 10, y: 20 },
      { x: 110, y: 70 },
      { x: 10, y: 20, w: 100, h: 50 },
    ],
    [
      { x: 110, y: 70 },
      { x: 10, y: 20 },
      { x: 10, y: 20, w: 100, h: 50 },
    ],
    [
      { x: 110, y: 20 },
      { x: 10, y: 70 },
      { x: 10, y: 20, w: 100, h: 50 },
    ],
    [
      { x: 5, y: 5 },
      { x: 5, y: 5 },
      { x: 5, y: 5, w: 0, h: 0 },
    ],
  ])("from %j to %j", (start, end, rect) => {
    expect(spanRect(start, end)).toEqual(rect);
  });
});

describe("isTooSmall", () => {
  it.each([
    [0, 0, true],
    [7, 100, true],
    [100, 7, true],
    [7.9, 8, true],
    [8, 8, false],
    [300, 200, false],
  ])("%d × %d too small: %s", (w, h, small) => {
    expect(isTooSmall({ x: 0, y: 0, w, h })).toBe(small);
  });
});

describe("arrowKeyRect", () => {
  const rect = { x: 100, y: 100, w: 50, h: 40 };
  it.each([
    ["ArrowRight", plain, { x: 116, y: 100, w: 50, h: 40 }],
    ["ArrowLeft", plain, { x: 84, y: 100, w: 50, h: 40 }],
    ["ArrowUp", plain, { x: 100, y: 84, w: 50, h: 40 }],
    ["ArrowDown", plain, { x: 100, y: 116, w: 50, h: 40 }],
    ["ArrowRight", { shift: false, alt: true }, { x: 101, y: 100, w: 50, h: 40 }],
    ["ArrowRight", { shift: true, alt: false }, { x: 100, y: 100, w: 66, h: 40 }],
    ["ArrowDown", { shift: true, alt: false }, { x: 100, y: 100, w: 50, h: 56 }],
    ["ArrowUp", { shift: true, alt: true }, { x: 100, y: 100, w: 50, h: 39 }],
  ])("%s with %j", (key, modifiers, expected) => {
    expect(arrowKeyRect(rect, key, modifiers, view)).toEqual(expected);
  });

  it("never resizes below 8 px", () => {
    const narrow = { x: 0, y: 0, w: 10, h: 9 };
    expect(arrowKeyRect(narrow, "ArrowLeft", { shift: true, alt: false }, view)).toEqual({ x: 0, y: 0, w: 8, h: 9 });
    expect(arrowKeyRect(narrow, "ArrowUp", { shift: true, alt: false }, view)).toEqual({ x: 0, y: 0, w: 10, h: 8 });
  });

  it("does not clamp moves to the view", () => {
    expect(arrowKeyRect({ x: 2, y: 590, w: 20, h: 20 }, "ArrowLeft", plain, view)).toEqual({
      x: -14,
      y: 590,
      w: 20,
      h: 20,
    });
  });

  it("starts from the centred 320 × 200 rectangle when nothing is selected", () => {
    expect(arrowKeyRect(null, "ArrowRight", plain, view)).toEqual({ x: 356, y: 200, w: 320, h: 200 });
    expect(arrowKeyRect(null, "ArrowLeft", { shift: true, alt: false }, { width: 801, height: 501 })).toEqual({
      x: 240.5,
      y: 150.5,
      w: 304,
      h: 200,
    });
  });

  it("ignores other keys", () => {
    expect(arrowKeyRect(rect, "a", plain, view)).toBeNull();
  });
});

describe("overlayKeyAction", () => {
  const rect = { x: 1, y: 2, w: 30, h: 40 };
  it.each(["checking", "select", "working", "error", "denied"])("Escape closes in %s", (state) => {
    expect(overlayKeyAction(state, "Escape", plain, rect, view)).toEqual({ kind: "close" });
  });

  it("reads on Enter only in select with a selection", () => {
    expect(overlayKeyAction("select", "Enter", plain, rect, view)).toEqual({ kind: "read" });
    expect(overlayKeyAction("select", "Enter", plain, null, view)).toBeNull();
    expect(overlayKeyAction("working", "Enter", plain, rect, view)).toBeNull();
  });

  it("moves with arrows only in select", () => {
    expect(overlayKeyAction("select", "ArrowDown", plain, rect, view)).toEqual({
      kind: "select",
      rect: { x: 1, y: 18, w: 30, h: 40 },
    });
    expect(overlayKeyAction("working", "ArrowDown", plain, rect, view)).toBeNull();
    expect(overlayKeyAction("error", "ArrowDown", plain, null, view)).toBeNull();
    expect(overlayKeyAction("select", "x", plain, rect, view)).toBeNull();
  });
});

describe("readout", () => {
  it("sits 12 px below the selection while 40 px of room remain, otherwise 40 px above it", () => {
    expect(readoutPlacement({ x: 100, y: 100, w: 200, h: 460 }, view)).toEqual({ left: 200, top: 572, below: true });
    expect(readoutPlacement({ x: 100, y: 100, w: 200, h: 461 }, view)).toEqual({ left: 200, top: 60, below: false });
  });

  it("reads the rounded size", () => {
    expect(sizeText({ x: 0, y: 0, w: 319.5, h: 200.4 })).toBe("320 × 200");
  });
});
