// The screen a window shows, chosen once from its route, inside the toast host. The overlay is drawn from the entry
// bundle so it is up over the frozen screen without a further fetch; other screens load their code on demand.

import type { ComponentChildren, FunctionComponent } from "preact";
import { useEffect, useState } from "preact/hooks";
import { OverlayScreen } from "../screens/overlay/Overlay";
import { reportError } from "../screens/shared/report";
import { ToastHost } from "../screens/shared/ToastHost";
import { mainSubRoute, overlayMode, panelCaptureId, screenFor, type Route, type ScreenName } from "./route";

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

/** Draws the component that `load` fetches, once it has arrived. */
function Deferred<P extends object>({ load, props }: { load: () => Promise<FunctionComponent<P>>; props: P }) {
  const [Screen, setScreen] = useState<FunctionComponent<P> | null>(null);
  useEffect(() => {
    let live = true;
    load().then(
      (component) => {
        if (live) setScreen(() => component);
      },
      (error: unknown) => reportError(error, "loading a screen"),
    );
    return () => {
      live = false;
    };
  }, []);
  return Screen ? <Screen {...props} /> : null;
}

function screenOf(route: Route, screen: ScreenName): ComponentChildren {
  switch (screen) {
    case "overlay":
      return (
        <OverlayScreen
          mode={overlayMode(route)}
          denied={route.params.get("denied") === "1"}
          asking={route.params.get("asking") === "1"}
        />
      );
    case "panel":
      return (
        <Deferred
          load={() => import("../screens/panel/Panel").then((module) => module.Panel)}
          props={{ captureId: panelCaptureId(route) }}
        />
      );
    case "collect":
      return <Deferred load={() => import("../screens/collect/Collect").then((module) => module.Collect)} props={{}} />;
    case "documents":
      return (
        <Deferred load={() => import("../screens/documents/Documents").then((module) => module.Documents)} props={{}} />
      );
    case "engine":
      return <Deferred load={() => import("../screens/engine/Engine").then((module) => module.Engine)} props={{}} />;
    case "main":
      return (
        <Deferred
          load={() => import("./MainWindow").then((module) => module.MainWindow)}
          props={{ subRoute: mainSubRoute(route) }}
        />
      );
  }
}

export function App({ route }: { route: Route }) {
  const screen = screenFor(route);
  const more = detail(route, screen);
  return (
    <ToastHost>
      <main data-screen={screen} data-detail={more || undefined}>
        {screenOf(route, screen)}
      </main>
    </ToastHost>
  );
}
