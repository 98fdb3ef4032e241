import { describe, expect, it } from "vitest";
import { acceleratorText, formatAccelerator } from "./accelerator";

describe("formatAccelerator", () => {
  it.each([
    ["Control+Shift+G", "linux", ["Ctrl", "Shift", "G"], "Ctrl+Shift+G"],
    ["Control+Shift+Alt+G", "linux", ["Ctrl", "Shift", "Alt", "G"], "Ctrl+Shift+Alt+G"],
    ["Command+C", "linux", ["Win", "C"], "Win+C"],
    ["Cmd+Super+CmdOrCtrl+CommandOrControl+X", "windows", ["Win", "Win", "Ctrl", "Ctrl", "X"], "Win+Win+Ctrl+Ctrl+X"],
    ["Option+Up", "linux", ["Alt", "↑"], "Alt+↑"],
    ["Shift+Down+Left+Right", "linux", ["Shift", "↓", "←", "→"], "Shift+↓+←+→"],
    ["Escape", "linux", ["Esc"], "Esc"],
    [" Control + + Shift +K ", "linux", ["Ctrl", "Shift", "K"], "Ctrl+Shift+K"],
    ["Enter", "linux", ["Enter"], "Enter"],
    ["", "linux", [], ""],
    ["Control+Shift+G", undefined, ["Ctrl", "Shift", "G"], "Ctrl+Shift+G"],
    ["Control+Shift+Alt+G", "macos", ["⌃", "⌥", "⇧", "G"], "⌃⌥⇧G"],
    ["Shift+Command+G", "macos", ["⇧", "⌘", "G"], "⇧⌘G"],
    ["CmdOrCtrl+Option+Ctrl+Space", "macos", ["⌃", "⌥", "⌘", "Space"], "⌃⌥⌘Space"],
    ["Command+Enter", "macos", ["⌘", "↩"], "⌘↩"],
    ["Tab", "macos", ["⇥"], "⇥"],
    ["Shift+Backspace", "macos", ["⇧", "⌫"], "⇧⌫"],
    ["Alt+Delete", "macos", ["⌥", "⌦"], "⌥⌦"],
    ["Escape", "macos", ["Esc"], "Esc"],
    ["Super+Up", "macos", ["⌘", "↑"], "⌘↑"],
    ["", "macos", [], ""],
  ])("%j on %s", (accelerator, os, labels, text) => {
    expect(formatAccelerator(accelerator, os)).toEqual(labels);
    expect(acceleratorText(accelerator, os)).toBe(text);
  });

  it.each([
    ["Control+toString", "linux", ["Ctrl", "toString"]],
    ["Control+__proto__", "linux", ["Ctrl", "__proto__"]],
    ["Command+constructor+G", "macos", ["⌘", "constructor", "G"]],
    ["hasOwnProperty+valueOf", "macos", ["hasOwnProperty", "valueOf"]],
  ])("shows %j on %s as written where no label is known", (accelerator, os, labels) => {
    expect(formatAccelerator(accelerator, os)).toEqual(labels);
  });

  it("keeps the last token last on macOS even when it is a modifier name", () => {
    expect(formatAccelerator("Shift+Control", "macos")).toEqual(["⇧", "⌃"]);
    expect(formatAccelerator("Command+Shift+Control", "macos")).toEqual(["⇧", "⌘", "⌃"]);
  });
});
