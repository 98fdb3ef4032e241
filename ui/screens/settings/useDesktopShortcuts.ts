// The desktop's own shortcuts, where the desktop gives programs none: the status, and adding (with the user's
// consent) or removing the program's two shortcuts in GNOME's keyboard settings. Either change registers the saved
// pair again, so the conflicts shown follow.

import { useEffect, useState } from "preact/hooks";
import { nativeBridge, type DesktopShortcuts } from "../../native/bridge";
import type { SettingsForm } from "./useSettingsForm";

export interface DesktopShortcutsState {
  status: DesktopShortcuts | null;
  asking: boolean;
  ask: (open: boolean) => void;
  add: () => Promise<void>;
  remove: () => Promise<void>;
}

export function useDesktopShortcuts(form: SettingsForm, reregister: () => Promise<void>): DesktopShortcutsState {
  const [status, setStatus] = useState<DesktopShortcuts | null>(null);
  const [asking, setAsking] = useState(false);

  useEffect(() => {
    nativeBridge.desktopShortcuts().then(
      (answer) => {
        if (form.isMounted()) setStatus(answer);
      },
      (failure: unknown) => form.fail(failure, "desktop_shortcuts"),
    );
  }, []);

  const change = async (run: () => Promise<DesktopShortcuts>, context: string) => {
    setAsking(false);
    try {
      const answer = await run();
      if (form.isMounted()) setStatus(answer);
      await reregister();
    } catch (failure) {
      form.fail(failure, context);
    }
  };

  return {
    status,
    asking,
    ask: setAsking,
    add: () => {
      const settings = form.latest();
      if (!settings) return Promise.resolve();
      return change(
        () => nativeBridge.addDesktopShortcuts(settings.captureShortcut, settings.collectShortcut),
        "add_desktop_shortcuts",
      );
    },
    remove: () => change(() => nativeBridge.removeDesktopShortcuts(), "remove_desktop_shortcuts"),
  };
}
