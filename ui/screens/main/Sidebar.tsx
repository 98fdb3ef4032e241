// The main window's sidebar: the sections, and the ways to start a capture or read a document.

import { useEffect, useState } from "preact/hooks";
import { errorText, nativeBridge } from "../../native/bridge";
import { onEvent } from "../../native/events";
import { openDatabase } from "../../native/database";
import { loadSettings } from "../../store/settings";
import { Icon, type IconName } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { reportError } from "../shared/report";
import { useToast } from "../shared/ToastHost";
import type { Section } from "./subRoute";

export interface SidebarProps {
  section: Section;
  os: string | undefined;
  onSection: (section: Section) => void;
}

function SectionButton({
  section,
  current,
  icon,
  label,
  onSection,
  small,
}: {
  section: Section;
  current: Section;
  icon: IconName;
  label: string;
  onSection: (section: Section) => void;
  small?: boolean;
}) {
  const chosen = section === current;
  return (
    <button
      type="button"
      class={small ? "sidebar-item is-small" : "sidebar-item"}
      aria-current={chosen ? "page" : undefined}
      onClick={() => onSection(section)}
    >
      <Icon name={icon} />
      <span>{label}</span>
    </button>
  );
}

export function Sidebar({ section, os, onSection }: SidebarProps) {
  const showToast = useToast();
  const [shortcut, setShortcut] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const reload = () => {
      openDatabase()
        .then((db) => loadSettings(db, os ?? "linux"))
        .then(
          (settings) => {
            if (live) setShortcut(settings.captureShortcut);
          },
          (failure: unknown) => reportError(failure, "loading the capture shortcut"),
        );
    };
    reload();
    const stops = [onEvent("captures-changed", reload), onEvent("settings-changed", reload)];
    window.addEventListener("focus", reload);
    return () => {
      live = false;
      stops.forEach((stop) => stop());
      window.removeEventListener("focus", reload);
    };
  }, [os]);

  const fail = (error: unknown) => showToast({ text: errorText(error), tone: "err" });

  return (
    <nav class="sidebar" aria-label="Lumiscribe">
      <div class="sidebar-strip" data-drag-region />
      <div class="sidebar-sections">
        <SectionButton section="timeline" current={section} icon="stack" label="Captures" onSection={onSection} />
        <SectionButton section="settings" current={section} icon="settings" label="Settings" onSection={onSection} />
      </div>
      <div class="sidebar-foot">
        <button
          type="button"
          class="button button-primary sidebar-capture"
          onClick={() => nativeBridge.startCapture("single").catch(fail)}
        >
          <Icon name="capture" />
          <span>Capture</span>
          {shortcut && <KeyCaps accelerator={shortcut} os={os} variant="on-accent" />}
        </button>
        <button type="button" class="button sidebar-document" onClick={() => nativeBridge.openDocuments().catch(fail)}>
          <Icon name="file" />
          <span>Read a document</span>
        </button>
        <SectionButton
          section="feedback"
          current={section}
          icon="message"
          label="Send feedback"
          onSection={onSection}
          small
        />
      </div>
    </nav>
  );
}
