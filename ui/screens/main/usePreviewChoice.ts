// The format and version the "Captures" page previews and copies in, and the capture shortcut it hints at.

import { useEffect, useRef, useState } from "preact/hooks";
import { onEvent } from "../../native/events";
import type { Format } from "../../render/render";
import type { PartsVersion } from "../../store/captures";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings } from "../../store/settings";
import { reportError } from "../shared/report";

export interface PreviewChoice {
  format: Format;
  setFormat: (format: Format) => void;
  version: PartsVersion;
  setVersion: (version: PartsVersion) => void;
  /** The capture shortcut, for the empty state's hint. */
  shortcut: string | null;
}

/** The preview starts in the default format until the user picks one; the shortcut follows the settings. */
export function usePreviewChoice(db: DatabaseHandle | null, os: string | undefined): PreviewChoice {
  const [format, setFormat] = useState<Format>("plain");
  const [version, setVersion] = useState<PartsVersion>("cleaned");
  const [shortcut, setShortcut] = useState<string | null>(null);
  const formatChosen = useRef(false);

  useEffect(() => {
    if (!db) return;
    let live = true;
    const readSettings = () =>
      loadSettings(db, os ?? "linux").then(
        (settings) => {
          if (!live) return;
          setShortcut(settings.captureShortcut);
          if (!formatChosen.current) {
            formatChosen.current = true;
            setFormat(settings.defaultFormat);
          }
        },
        (failure: unknown) => reportError(failure, "loading settings for the timeline"),
      );
    void readSettings();
    const stop = onEvent("settings-changed", () => void readSettings());
    return () => {
      live = false;
      stop();
    };
  }, [db, os]);

  return { format, setFormat, version, setVersion, shortcut };
}
