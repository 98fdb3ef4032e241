// Boot: pick the screen from the URL fragment, mark floating windows and the see-through overlay, learn the OS,
// then draw.
//
// A window made ahead of time loads the route "standby" and draws nothing until the native side opens it with
// "window-opened" and its real route; the page then boots exactly as one loaded on that route.

import { render } from "preact";
import { App } from "./app/App";
import { runEffectsWithoutWaitingWhenHidden } from "./app/frames";
import { isFloatingRoute, parseRoute, screenFor, type Route } from "./app/route";
import { nativeBridge } from "./native/bridge";
// Loading the events module tells the native side this window can now take events.
import { onEvent } from "./native/events";

function boot(route: Route) {
  const root = document.documentElement;
  if (isFloatingRoute(route)) root.classList.add("is-floating");
  // The native side paints the frozen screen under the overlay page, which must let it through.
  if (screenFor(route) === "overlay") root.classList.add("is-overlay");
  const mount = document.getElementById("root");
  if (mount) render(<App route={route} />, mount);
}

runEffectsWithoutWaitingWhenHidden();
nativeBridge.appInfo().then(
  (info) => document.documentElement.setAttribute("data-os", info.os),
  () => {
    // Without app_info the page keeps its OS-neutral look.
  },
);

const route = parseRoute(window.location.hash);
if (route.name === "standby") {
  const stop = onEvent<string>("window-opened", (opened) => {
    stop();
    // The address then reads as if the page had been loaded on its route.
    history.replaceState(null, "", "#" + opened);
    boot(parseRoute(opened));
  });
} else {
  boot(route);
}
