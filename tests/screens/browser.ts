// The headless Chromium every page test and benchmark drives.

import { chromium, type Browser } from "playwright-core";

/** Headless Chromium with a fresh profile; each context it makes is a fresh one too. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}
