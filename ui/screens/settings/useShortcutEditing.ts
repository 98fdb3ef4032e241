// Recording the two global shortcuts. A pair is stored only once the native side has registered both of them; a
// conflict, a refusal or an invalid partner brings back the last pair that worked.

import { useRef, useState } from "preact/hooks";
import { nativeBridge, type ShortcutConflict } from "../../native/bridge";
import { emitEvent } from "../../native/events";
import { saveSetting, type Settings } from "../../store/settings";
import { reportError } from "../shared/report";
import { validateAccelerator } from "./shortcut";
import type { SettingsForm } from "./useSettingsForm";

export type ShortcutAction = ShortcutConflict["action"];

interface Shortcuts {
  captureShortcut: string;
  collectShortcut: string;
}

export const SHORTCUT_ROWS: readonly {
  action: ShortcutAction;
  key: keyof Shortcuts;
  label: string;
  row: string;
  hint: string;
}[] = [
  {
    action: "capture",
    key: "captureShortcut",
    label: "Capture",
    row: "Capture text",
    hint: "Drag over anything on screen.",
  },
  {
    action: "collect",
    key: "collectShortcut",
    label: "Collect",
    row: "Collect session",
    hint: "Gather several areas into one document.",
  },
];

const pairOf = (settings: Settings): Shortcuts => ({
  captureShortcut: settings.captureShortcut,
  collectShortcut: settings.collectShortcut,
});

export interface ShortcutEditing {
  conflicts: ShortcutConflict[];
  recorderErrors: Partial<Record<ShortcutAction, string>>;
  setRecorderError: (action: ShortcutAction, message: string) => void;
  /** True while a new pair is being registered. */
  saving: boolean;
  start: (action: ShortcutAction) => void;
  commit: (action: ShortcutAction, accelerator: string) => Promise<void>;
  /** A recording ended without a new shortcut: register the saved pair again, which also ends the pause. */
  abandon: () => Promise<void>;
}

export function useShortcutEditing(form: SettingsForm): ShortcutEditing {
  const [conflicts, setConflicts] = useState<ShortcutConflict[]>([]);
  const [recorderErrors, setRecorderErrors] = useState<Partial<Record<ShortcutAction, string>>>({});
  const [saving, setSaving] = useState(false);
  // The last pair the native side registered without a conflict: what a cancelled recording or a conflict restores.
  // It starts as the pair that was loaded, which is what the first render with settings shows.
  const saved = useRef<Shortcuts | null>(null);
  if (saved.current === null && form.edited) saved.current = pairOf(form.edited);
  const { edit, fail, isMounted } = form;

  /** Registers the last saved pair again, which also ends a pause. */
  const registerSaved = async (showAnswer: boolean) => {
    const last = saved.current;
    if (!last) return;
    try {
      const answer = (await nativeBridge.setShortcuts(last.captureShortcut, last.collectShortcut)) ?? [];
      if (showAnswer && isMounted()) setConflicts(answer);
    } catch (failure) {
      if (showAnswer) fail(failure, "set_shortcuts");
      else reportError(failure, "set_shortcuts");
    }
  };

  const commit = async (action: ShortcutAction, accelerator: string) => {
    const last = saved.current;
    if (!form.latest() || !last || !form.db) return;
    edit(action === "capture" ? { captureShortcut: accelerator } : { collectShortcut: accelerator });
    const next = pairOf(form.latest()!);
    const invalid: Partial<Record<ShortcutAction, string>> = {};
    for (const each of SHORTCUT_ROWS) {
      const message = validateAccelerator(next[each.key]);
      if (message) invalid[each.action] = message;
    }
    setRecorderErrors(invalid);
    if (Object.keys(invalid).length > 0) {
      // The other shortcut as stored cannot be registered: keep the pair that works and say which one to fix.
      edit({ ...last });
      await registerSaved(true);
      return;
    }

    setSaving(true);
    try {
      let answer: ShortcutConflict[];
      try {
        answer = (await nativeBridge.setShortcuts(next.captureShortcut, next.collectShortcut)) ?? [];
      } catch (failure) {
        edit({ ...last });
        fail(failure, "set_shortcuts");
        await registerSaved(false);
        return;
      }
      if (isMounted()) setConflicts(answer);
      if (answer.length > 0) {
        await registerSaved(false);
        edit({ ...saved.current! });
        return;
      }
      saved.current = next;
      try {
        await saveSetting(form.db, "captureShortcut", next.captureShortcut);
        await saveSetting(form.db, "collectShortcut", next.collectShortcut);
        void emitEvent("settings-changed");
      } catch (failure) {
        fail(failure, "saving the shortcuts");
      }
    } finally {
      if (isMounted()) setSaving(false);
    }
  };

  return {
    conflicts,
    recorderErrors,
    setRecorderError: (action, message) => setRecorderErrors((errors) => ({ ...errors, [action]: message })),
    saving,
    start(action) {
      setRecorderErrors((errors) => ({ ...errors, [action]: undefined }));
      nativeBridge.pauseShortcuts().catch((failure: unknown) => reportError(failure, "pause_shortcuts"));
    },
    commit,
    abandon: () => registerSaved(isMounted()),
  };
}
