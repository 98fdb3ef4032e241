// Boot: pick the screen from the URL fragment, mark floating windows and the see-through overlay, learn the OS,
// then draw.

import { render } from "preact";
import { App } from "./app/App";
import { isFloatingRoute, parseRoute, screenFor } from "./app/route";
import { nativeBridge } from "./native/bridge";
// Loading the events module tells the native side this window can now take events.
import "./native/events";

const route = parseRoute(window.location.hash);
const root = document.documentElement;
if (isFloatingRoute(route)) root.classList.add("is-floating");
// The native side paints the frozen screen under the overlay page, which must let it through.
if (screenFor(route) === "overlay") root.classList.add("is-overlay");

nativeBridge.appInfo().then(
  (info) => root.setAttribute("data-os", info.os),
  () => {
    // Without app_info the page keeps its OS-neutral look.
  },
);

const mount = document.getElementById("root");
if (mount) render(<App route={route} />, mount);
