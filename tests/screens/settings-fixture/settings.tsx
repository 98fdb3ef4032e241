// The settings screen alone inside the toast host, as the main window's settings section mounts it. The banner text
// comes from the fragment's "error" parameter; `window.__unmountSettings()` takes the screen away without moving
// the focus, as leaving the section does; `window.__keysSeen` lists the key presses the rest of the page received.
import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import "../../../ui/styles/index.css";
import { SettingsScreen } from "../../../ui/screens/settings/SettingsScreen";
import { ToastHost, useToast } from "../../../ui/screens/shared/ToastHost";

// Keys that reach the page's ordinary (bubbling) window listeners, where screens keep their shortcuts.
const keysSeen: string[] = [];
(window as unknown as { __keysSeen: string[] }).__keysSeen = keysSeen;
window.addEventListener("keydown", (event) => keysSeen.push(event.key));

function Fixture() {
  const showToast = useToast();
  const [shown, setShown] = useState(true);
  const query = window.location.hash.split("?")[1] ?? "";
  const error = new URLSearchParams(query).get("error") ?? undefined;
  useEffect(() => {
    (window as unknown as { __unmountSettings: () => void }).__unmountSettings = () => setShown(false);
  }, []);
  return <main>{shown ? <SettingsScreen error={error} showToast={showToast} /> : <p id="gone">gone</p>}</main>;
}

render(
  <ToastHost>
    <Fixture />
  </ToastHost>,
  document.getElementById("root")!,
);
