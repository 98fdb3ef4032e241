// Key combinations as the user sees them: one label per key, in the platform's order and symbols.

/** The copy keys: Control+C on Linux and Windows, Command+C on macOS. */
export const COPY_ACCELERATOR = "CommandOrControl+C";

// Maps, not object literals: a stored shortcut may hold any text, and names such as "toString" or
// "__proto__" must not find what every object inherits.
const OTHER_OS_LABELS = new Map<string, string>(
  Object.entries({
    Command: "Win",
    Cmd: "Win",
    Super: "Win",
    CommandOrControl: "Ctrl",
    CmdOrCtrl: "Ctrl",
    Control: "Ctrl",
    Option: "Alt",
    Up: "↑",
    Down: "↓",
    Left: "←",
    Right: "→",
    Escape: "Esc",
  }),
);

// macOS lists modifiers as ⌃ ⌥ ⇧ ⌘, whatever order the accelerator text names them in.
const MAC_MODIFIER_ORDER = [
  "Control",
  "Ctrl",
  "Alt",
  "Option",
  "Shift",
  "Command",
  "Cmd",
  "CommandOrControl",
  "CmdOrCtrl",
  "Super",
];

const MAC_LABELS = new Map<string, string>(
  Object.entries({
    Command: "⌘",
    Cmd: "⌘",
    CommandOrControl: "⌘",
    CmdOrCtrl: "⌘",
    Super: "⌘",
    Control: "⌃",
    Ctrl: "⌃",
    Alt: "⌥",
    Option: "⌥",
    Shift: "⇧",
    Enter: "↩",
    Backspace: "⌫",
    Delete: "⌦",
    Tab: "⇥",
    Up: "↑",
    Down: "↓",
    Left: "←",
    Right: "→",
    Space: "Space",
    Escape: "Esc",
  }),
);

function macRank(token: string): number {
  const rank = MAC_MODIFIER_ORDER.indexOf(token);
  return rank < 0 ? MAC_MODIFIER_ORDER.length : rank;
}

export function formatAccelerator(accelerator: string, os: string | undefined): string[] {
  const tokens = accelerator
    .split("+")
    .map((token) => token.trim())
    .filter((token) => token !== "");
  if (os !== "macos") return tokens.map((token) => OTHER_OS_LABELS.get(token) ?? token);
  if (tokens.length === 0) return [];
  const last = tokens[tokens.length - 1];
  // A stable sort keeps unknown leading tokens in their written order, after the known modifiers.
  const leading = tokens.slice(0, -1).sort((a, b) => macRank(a) - macRank(b));
  return [...leading, last].map((token) => MAC_LABELS.get(token) ?? token);
}

export function acceleratorText(accelerator: string, os: string | undefined): string {
  return formatAccelerator(accelerator, os).join(os === "macos" ? "" : "+");
}
