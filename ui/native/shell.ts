// Shell services other than the clipboard and the SQL bridge: launch at login and opening web pages.

import { invoke } from "./ipc";

export const autostart = {
  enable: (): Promise<void> => invoke<null>("autostart:enable").then(() => undefined),
  disable: (): Promise<void> => invoke<null>("autostart:disable").then(() => undefined),
  isEnabled: (): Promise<boolean> => invoke<boolean>("autostart:is_enabled").then((enabled) => enabled === true),
};

/** Opens a web address in the desktop's default browser. */
export function openUrl(url: string): Promise<void> {
  return invoke<null>("opener:open_url", { url }).then(() => undefined);
}
