// A button that shows a shortcut and, once clicked, records the next key combination typed on it.
//
// While it records, every key press is kept from the rest of the page (the window listeners run in the capture
// phase, ahead of any handler of the screen), and so are the repeats and releases of keys pressed during the
// recording: releasing Space or Enter after a commit must not click the button into a new recording.

import { useEffect, useRef, useState } from "preact/hooks";
import { KeyCaps } from "../shared/KeyCaps";
import { heldModifiers, recordKey, validateAccelerator } from "./shortcut";

const keyId = (event: KeyboardEvent) => event.code || event.key;

export interface ShortcutRecorderProps {
  /** "Capture" or "Collect". */
  label: string;
  value: string;
  os: string | undefined;
  error?: string | null;
  /** While set, a click does not start a recording. */
  busy?: boolean;
  onStart: () => void;
  onInvalid: (message: string) => void;
  onCommit: (accelerator: string) => void;
  /** The recording ended without a new shortcut: Escape, Backspace, the focus went elsewhere, or the screen closed. */
  onAbandon: () => void;
}

export function ShortcutRecorder(props: ShortcutRecorderProps) {
  const { label, value, os, error, busy } = props;
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<string[]>([]);
  const active = useRef(false);
  const pressed = useRef(new Set<string>());
  const latest = useRef(props);
  latest.current = props;

  const stop = (accelerator: string | null) => {
    if (!active.current) return;
    active.current = false;
    setRecording(false);
    setHeld([]);
    if (accelerator === null) latest.current.onAbandon();
    else latest.current.onCommit(accelerator);
  };
  const stopRef = useRef(stop);
  stopRef.current = stop;

  const start = () => {
    if (active.current || latest.current.busy) return;
    active.current = true;
    pressed.current.clear();
    setRecording(true);
    setHeld([]);
    latest.current.onStart();
  };

  useEffect(() => {
    const keep = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!active.current) {
        if (pressed.current.has(keyId(event))) keep(event);
        return;
      }
      keep(event);
      pressed.current.add(keyId(event));
      if (event.repeat) return;
      const outcome = recordKey(event);
      if (outcome.kind === "cancel") stopRef.current(null);
      else if (outcome.kind === "modifiers") setHeld(outcome.held);
      else {
        const message = validateAccelerator(outcome.accelerator);
        if (message === null) stopRef.current(outcome.accelerator);
        else latest.current.onInvalid(message);
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (pressed.current.delete(keyId(event)) || active.current) keep(event);
      if (active.current) setHeld(heldModifiers(event));
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      if (active.current) {
        active.current = false;
        latest.current.onAbandon();
      }
    };
  }, []);

  return (
    <div class="recorder">
      <button
        type="button"
        class={recording ? "recorder-button is-recording" : "recorder-button"}
        aria-label={recording ? undefined : `${label} shortcut: ${value}. Click to change.`}
        aria-disabled={busy && !recording ? "true" : undefined}
        data-recorder={label.toLowerCase()}
        onClick={start}
        onBlur={() => stop(null)}
      >
        {!recording ? (
          <KeyCaps accelerator={value} os={os} />
        ) : held.length > 0 ? (
          <>
            <KeyCaps accelerator={held.join("+")} os={os} />
            <span class="recorder-more">+…</span>
          </>
        ) : (
          <span class="recorder-prompt">Type a shortcut</span>
        )}
      </button>
      {error && (
        <p class="recorder-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
