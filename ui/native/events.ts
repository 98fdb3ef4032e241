// Application events between windows.
//
// The native core delivers an event by calling `window.__lumiscribe.dispatch(name, payload)`. It queues events for a
// window until that window's page says it is ready, which this module does once when it loads. A screen subscribes a
// moment later (after it has mounted), so events that arrive before anyone listens to their name are held here and
// handed to the first subscriber of that name: an area sent to the collect window must not vanish in that gap.

import { invoke } from "./ipc";

export type EventName =
  | "captures-changed"
  | "settings-changed"
  | "collect-region"
  | "collect-shortcut"
  | "model-progress"
  | "navigate"
  | "window-opened"
  | "refine-capture"
  | "refine-changed";

type Handler = (payload: unknown) => void;

/** Bounds what is held for names nobody in this window ever listens to. */
const HELD_PER_NAME = 32;

const handlers = new Map<string, Set<Handler>>();
const held = new Map<string, unknown[]>();

export function dispatch(name: string, payload: unknown): void {
  const subscribed = handlers.get(name);
  if (!subscribed || subscribed.size === 0) {
    const queue = held.get(name) ?? [];
    queue.push(payload);
    if (queue.length > HELD_PER_NAME) queue.shift();
    held.set(name, queue);
    return;
  }
  for (const handler of [...subscribed]) {
    try {
      handler(payload);
    } catch (error) {
      // One failing listener must not keep the event from the others.
      console.error(error);
    }
  }
}

/** Subscribes `handler` to an event; returns the function that unsubscribes it. */
export function onEvent<T = unknown>(name: EventName, handler: (payload: T) => void): () => void {
  const own = handler as Handler;
  let subscribed = handlers.get(name);
  if (!subscribed) {
    subscribed = new Set();
    handlers.set(name, subscribed);
  }
  subscribed.add(own);
  const waiting = held.get(name);
  if (waiting) {
    held.delete(name);
    queueMicrotask(() => waiting.forEach((payload) => dispatch(name, payload)));
  }
  return () => {
    subscribed.delete(own);
  };
}

/** Broadcasts an event to every window, this one included; a failed send is ignored. */
export async function emitEvent(name: EventName, payload: unknown = null): Promise<void> {
  try {
    await invoke("event:emit", { event: name, payload });
  } catch {
    // A window that is gone must not disturb the sender.
  }
}

/** Sends an event to the one window with `label`; a failed send is ignored. */
export async function emitTo(label: string, name: EventName, payload: unknown = null): Promise<void> {
  try {
    await invoke("event:emit_to", { label, event: name, payload });
  } catch {
    // As for emitEvent.
  }
}

/** Forgets every subscription and held event (between tests). */
export function resetEvents(): void {
  handlers.clear();
  held.clear();
}

interface EventHost {
  __lumiscribe?: { dispatch: typeof dispatch };
}

const eventHost = globalThis as unknown as EventHost;
if (!eventHost.__lumiscribe) {
  eventHost.__lumiscribe = { dispatch };
  void invoke("event:ready").catch(() => {
    // Outside the app (a plain browser) there is nobody to tell.
  });
}
