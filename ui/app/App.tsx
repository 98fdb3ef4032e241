// The screen a window shows, chosen once from its route. Each screen is a placeholder until its real one lands.

import { mainSubRoute, overlayMode, panelCaptureId, screenFor, type Route, type ScreenName } from "./route";

const TITLES: Record<ScreenName, string> = {
  overlay: "Overlay",
  panel: "Result panel",
  collect: "Collect",
  documents: "Documents",
  engine: "Engine",
  main: "Main window",
};

function detail(route: Route, screen: ScreenName): string {
  switch (screen) {
    case "overlay":
      return overlayMode(route);
    case "panel":
      return String(panelCaptureId(route));
    case "main":
      return mainSubRoute(route);
    default:
      return "";
  }
}

export function App({ route }: { route: Route }) {
  const screen = screenFor(route);
  // The engine window is never shown and draws nothing.
  if (screen === "engine") return <main data-screen="engine" />;
  const more = detail(route, screen);
  return (
    <main data-screen={screen} data-detail={more || undefined}>
      {TITLES[screen]}
    </main>
  );
}
