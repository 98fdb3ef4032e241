import { useEffect } from "preact/hooks";
import { startEngine } from "./engine";

/** The hidden engine window: draws nothing and works for as long as the page lives. */
export function Engine() {
  useEffect(() => {
    const engine = startEngine();
    return () => engine.stop();
  }, []);
  return null;
}
