// The main window: the welcome flow over the whole window, or the sidebar beside the chosen section's page. The
// section comes from the page's route at load, the sidebar, the end of the welcome flow and "navigate" events.
// It composes the sections of several screens, so it lives with the app rather than beside any one of them.

import { useEffect, useState } from "preact/hooks";
import "../styles/main.css";
import { nativeBridge, type AppInfo } from "../native/bridge";
import { onEvent } from "../native/events";
import { FeedbackPage, type FeedbackDraft } from "../screens/feedback/Feedback";
import { reportError } from "../screens/shared/report";
import { useToast } from "../screens/shared/ToastHost";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { Welcome } from "../screens/welcome/Welcome";
import { Sidebar } from "../screens/main/Sidebar";
import { parseSubRoute, type Section } from "../screens/main/subRoute";
import { Timeline, type SelectRequest } from "../screens/main/Timeline";

interface Shown {
  section: Section;
  banner: string | null;
  select: SelectRequest | null;
}

function shownFor(subRoute: string): Shown {
  const parsed = parseSubRoute(subRoute);
  return {
    section: parsed.section,
    banner: parsed.error,
    select: parsed.select === null ? null : { id: parsed.select },
  };
}

export function MainWindow({ subRoute }: { subRoute: string }) {
  const showToast = useToast();
  const [shown, setShown] = useState<Shown>(() => shownFor(subRoute));
  const [info, setInfo] = useState<AppInfo | null>(null);
  // The feedback draft outlives the feedback page, which is mounted afresh on every visit.
  const [draft, setDraft] = useState<FeedbackDraft>({ message: "", email: "" });

  useEffect(() => {
    let live = true;
    nativeBridge.appInfo().then(
      (answer) => {
        if (live) setInfo(answer);
      },
      (failure: unknown) => reportError(failure, "app_info"),
    );
    const stop = onEvent<unknown>("navigate", (payload) => {
      if (typeof payload === "string") setShown(shownFor(payload));
    });
    return () => {
      live = false;
      stop();
    };
  }, []);

  const choose = (section: Section) => setShown({ section, banner: null, select: null });

  if (shown.section === "welcome") {
    return <Welcome onDone={() => setShown({ section: "timeline", banner: null, select: null })} />;
  }

  const os = info?.os;
  let page;
  switch (shown.section) {
    case "settings":
      page = <SettingsScreen error={shown.banner ?? undefined} showToast={showToast} />;
      break;
    case "feedback":
      page = <FeedbackPage info={info} draft={draft} onDraft={setDraft} />;
      break;
    default:
      page = (
        <Timeline
          os={os}
          error={shown.banner}
          onDismissError={() => setShown((current) => ({ ...current, banner: null }))}
          select={shown.select}
        />
      );
  }

  return (
    <div class="main-window">
      <Sidebar section={shown.section} os={os} onSection={choose} />
      <div class="main-page" key={shown.section}>
        {page}
      </div>
    </div>
  );
}
