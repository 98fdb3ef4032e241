// Shortcut recording: how a key press becomes an accelerator text, and which texts the native side can register.

/** The modifier names an accelerator may use before its key. */
export const MODIFIER_NAMES = [
  "Command",
  "Cmd",
  "Control",
  "Ctrl",
  "Alt",
  "Option",
  "Shift",
  "Super",
  "CommandOrControl",
  "CmdOrCtrl",
] as const;

export const NEEDS_MODIFIER_AND_KEY = "Use at least one modifier and a key, for example Command+Shift+G";
export const UNKNOWN_MODIFIER = "Unknown modifier. Use Command, Control, Alt, Option or Shift";
export const NEEDS_KEY = "Add a key after the modifiers";

const NAMED_KEYS = new Set([
  "Space",
  "Enter",
  "Tab",
  "Backspace",
  "Delete",
  "Up",
  "Down",
  "Left",
  "Right",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);
const PUNCTUATION_KEYS = new Set(["-", "=", ",", ".", "/", ";", "'", "`", "[", "]", "\\"]);

function isModifierName(part: string): boolean {
  return (MODIFIER_NAMES as readonly string[]).includes(part);
}

function isSupportedKey(key: string): boolean {
  return /^[A-Za-z0-9]$/.test(key) || /^F[0-9]{1,2}$/.test(key) || NAMED_KEYS.has(key) || PUNCTUATION_KEYS.has(key);
}

/** The message for an accelerator the native side cannot take, or null when it is acceptable. */
export function validateAccelerator(accelerator: string): string | null {
  const parts = accelerator.split("+").map((part) => part.trim());
  if (parts.length < 2 || parts.some((part) => part === "")) return NEEDS_MODIFIER_AND_KEY;
  const key = parts[parts.length - 1];
  if (!parts.slice(0, -1).every(isModifierName)) return UNKNOWN_MODIFIER;
  if (isModifierName(key)) return NEEDS_KEY;
  if (!isSupportedKey(key)) return `Key "${key}" is not supported`;
  return null;
}

/** The parts of a keyboard event the recorder reads. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type RecordedKey =
  /** The user backed out of recording. */
  | { kind: "cancel" }
  /** Only modifiers are down so far, in display order. */
  | { kind: "modifiers"; held: string[] }
  | { kind: "accelerator"; accelerator: string };

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "OS", "Super", "Hyper"]);

/** The modifiers held during `press`, in the order the recorder shows them while waiting for a key. */
export function heldModifiers(press: KeyPress): string[] {
  const held: string[] = [];
  if (press.ctrlKey) held.push("Control");
  if (press.altKey) held.push("Alt");
  if (press.shiftKey) held.push("Shift");
  if (press.metaKey) held.push("Command");
  return held;
}

/**
 * The name of the pressed key. Letters and digits come from the key's position, so a layout that moves letters
 * around (Z and Y on German keyboards) still gives the letter of the US key the native side will grab.
 */
export function keyName(press: KeyPress): string {
  const position = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(press.code);
  if (position) return position[1] ?? position[2];
  if (press.key === " ") return "Space";
  return press.key.length === 1 ? press.key.toUpperCase() : press.key;
}

/** What one key press means while a shortcut is being recorded. */
export function recordKey(press: KeyPress): RecordedKey {
  if (press.key === "Escape") return { kind: "cancel" };
  if (press.key === "Backspace" && !press.ctrlKey && !press.metaKey && !press.altKey) return { kind: "cancel" };
  if (MODIFIER_KEYS.has(press.key)) return { kind: "modifiers", held: heldModifiers(press) };
  const parts: string[] = [];
  if (press.metaKey) parts.push("Command");
  if (press.ctrlKey) parts.push("Control");
  if (press.altKey) parts.push("Alt");
  if (press.shiftKey) parts.push("Shift");
  parts.push(keyName(press));
  return { kind: "accelerator", accelerator: parts.join("+") };
}
