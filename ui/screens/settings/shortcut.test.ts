import { describe, expect, it } from "vitest";
import {
  NEEDS_KEY,
  NEEDS_MODIFIER_AND_KEY,
  recordKey,
  UNKNOWN_MODIFIER,
  validateAccelerator,
  type KeyPress,
  type RecordedKey,
} from "./shortcut";

type Mods = "c" | "a" | "s" | "m";

function press(key: string, code: string, mods: string = ""): KeyPress {
  const held = new Set(mods.split("") as Mods[]);
  return { key, code, ctrlKey: held.has("c"), altKey: held.has("a"), shiftKey: held.has("s"), metaKey: held.has("m") };
}

const accelerator = (text: string): RecordedKey => ({ kind: "accelerator", accelerator: text });
const modifiers = (...held: string[]): RecordedKey => ({ kind: "modifiers", held });
const cancel: RecordedKey = { kind: "cancel" };

describe("recordKey", () => {
  it.each<[string, KeyPress, RecordedKey]>([
    ["Control+Shift+G", press("G", "KeyG", "cs"), accelerator("Control+Shift+G")],
    [
      "modifier order Command, Control, Alt, Shift",
      press("g", "KeyG", "sacm"),
      accelerator("Command+Control+Alt+Shift+G"),
    ],
    ["a German layout's Z key (US Y position)", press("z", "KeyY", "cs"), accelerator("Control+Shift+Y")],
    ["a French layout's A key (US Q position)", press("a", "KeyQ", "a"), accelerator("Alt+Q")],
    ["a digit by position even with Shift", press("!", "Digit1", "cs"), accelerator("Control+Shift+1")],
    ["a German layout's digit row", press("&", "Digit6", "s"), accelerator("Shift+6")],
    ["Space from its value", press(" ", "Space", "c"), accelerator("Control+Space")],
    ["a lower-case punctuation value upper-cased as is", press(";", "Semicolon", "c"), accelerator("Control+;")],
    ["a letter outside the US positions from its value", press("ö", "Semicolon", "c"), accelerator("Control+Ö")],
    ["an arrow by its value", press("ArrowUp", "ArrowUp", "cs"), accelerator("Control+Shift+ArrowUp")],
    ["a function key", press("F5", "F5", "a"), accelerator("Alt+F5")],
    ["a lone letter", press("g", "KeyG"), accelerator("G")],
    ["Backspace with Control", press("Backspace", "Backspace", "c"), accelerator("Control+Backspace")],
    ["Backspace with Alt", press("Backspace", "Backspace", "a"), accelerator("Alt+Backspace")],
    ["Backspace with Command", press("Backspace", "Backspace", "m"), accelerator("Command+Backspace")],
    ["Escape", press("Escape", "Escape"), cancel],
    ["Escape with modifiers", press("Escape", "Escape", "cs"), cancel],
    ["Backspace alone", press("Backspace", "Backspace"), cancel],
    ["Backspace with only Shift", press("Backspace", "Backspace", "s"), cancel],
    ["Control alone", press("Control", "ControlLeft", "c"), modifiers("Control")],
    ["Shift then held Control and Meta", press("Shift", "ShiftLeft", "csm"), modifiers("Control", "Shift", "Command")],
    [
      "all four held, shown Control, Alt, Shift, Command",
      press("Meta", "MetaLeft", "csam"),
      modifiers("Control", "Alt", "Shift", "Command"),
    ],
    ["AltGr", press("AltGraph", "AltRight", "ca"), modifiers("Control", "Alt")],
  ])("%s", (_name, event, expected) => {
    expect(recordKey(event)).toEqual(expected);
  });
});

describe("validateAccelerator", () => {
  it.each<[string, string | null]>([
    ["Control+Shift+G", null],
    ["Shift+G", null],
    ["Command+Control+Alt+Shift+Y", null],
    ["Cmd+Ctrl+Option+Super+CommandOrControl+CmdOrCtrl+7", null],
    [" Control + Shift + g ", null],
    ["Alt+F1", null],
    ["Alt+F12", null],
    ["Control+Space", null],
    ...["Enter", "Tab", "Backspace", "Delete", "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown"].map(
      (key): [string, null] => [`Control+${key}`, null],
    ),
    ...["-", "=", ",", ".", "/", ";", "'", "`", "[", "]", "\\"].map((key): [string, null] => [`Control+${key}`, null]),
    ["G", NEEDS_MODIFIER_AND_KEY],
    ["", NEEDS_MODIFIER_AND_KEY],
    ["Control++G", NEEDS_MODIFIER_AND_KEY],
    ["Control+", NEEDS_MODIFIER_AND_KEY],
    ["+G", NEEDS_MODIFIER_AND_KEY],
    ["Control+ +G", NEEDS_MODIFIER_AND_KEY],
    ["Hyper+G", UNKNOWN_MODIFIER],
    ["control+G", UNKNOWN_MODIFIER],
    ["Control+Q+G", UNKNOWN_MODIFIER],
    ["Control+Shift", NEEDS_KEY],
    ["Shift+Command", NEEDS_KEY],
    ["Foo+Shift", UNKNOWN_MODIFIER],
    ["Control+Shift+ArrowUp", 'Key "ArrowUp" is not supported'],
    ["Control+Ö", 'Key "Ö" is not supported'],
    ["Control+F123", 'Key "F123" is not supported'],
    ["Control+Escape", 'Key "Escape" is not supported'],
    ["Control+_", 'Key "_" is not supported'],
    ["Control+GG", 'Key "GG" is not supported'],
    ["Control+space", 'Key "space" is not supported'],
  ])("%j", (text, message) => {
    expect(validateAccelerator(text)).toBe(message);
  });

  it("accepts what the recorder builds for ordinary shortcuts and rejects a lone key", () => {
    const built = (event: KeyPress) => {
      const outcome = recordKey(event);
      return outcome.kind === "accelerator" ? validateAccelerator(outcome.accelerator) : "no accelerator";
    };
    expect(built(press("z", "KeyY", "cs"))).toBeNull();
    expect(built(press("g", "KeyG", "s"))).toBeNull();
    expect(built(press("ArrowUp", "ArrowUp", "cs"))).toBe('Key "ArrowUp" is not supported');
    expect(built(press("g", "KeyG"))).toBe(NEEDS_MODIFIER_AND_KEY);
  });
});
