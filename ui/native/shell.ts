// Shell services other than the clipboard and the SQL bridge: launch at login, opening web pages, and the page's own
// window.

import type { Rect } from "./bridge";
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

/**
 * Says that the page has drawn the screen it should first be seen with. A window that shows only once its page has
 * drawn (the result panel) appears now; for any other window nothing happens.
 */
export function windowReady(): Promise<void> {
  return invoke<null>("window:ready").then(() => undefined);
}

/**
 * Says which selection the page's last frame shows (`null` for none; `card` when a card covers the screen instead).
 * Answers true once the native side's own drawing of the drag has given way to the page's, or when there is none.
 */
export function windowDrawn(selection: Rect | null, card: boolean): Promise<boolean> {
  return invoke<boolean>("window:drawn", { selection, card }).then((settled) => settled === true);
}

/** Says that the page's first frame since its window appeared is on the screen. */
export function windowPainted(): Promise<void> {
  return invoke<null>("window:painted").then(() => undefined);
}
