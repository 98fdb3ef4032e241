import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastQueue, type Toast } from "./toasts";

const visible = (queue: ToastQueue) => queue.current.map((toast) => [toast.text, toast.leaving]);

describe("ToastQueue", () => {
  let queue: ToastQueue;
  beforeEach(() => {
    vi.useFakeTimers();
    queue = new ToastQueue();
  });
  afterEach(() => {
    queue.dispose();
    vi.useRealTimers();
  });

  it("numbers toasts from 1 and defaults the tone to ok", () => {
    expect(queue.show({ text: "Saved" })).toBe(1);
    expect(queue.show({ text: "Oops", tone: "err" })).toBe(2);
    expect(queue.current.map((toast) => [toast.id, toast.tone])).toEqual([
      [1, "ok"],
      [2, "err"],
    ]);
  });

  it("leaves only the newest toast after 200 ms when two are shown quickly", () => {
    queue.show({ text: "first" });
    vi.advanceTimersByTime(50);
    queue.show({ text: "second" });
    expect(visible(queue)).toEqual([
      ["first", true],
      ["second", false],
    ]);
    vi.advanceTimersByTime(199);
    expect(queue.current).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(visible(queue)).toEqual([["second", false]]);
  });

  it.each([
    ["without an action", {}, 2600],
    ["with an action", { action: { label: "Undo", onClick: () => {} } }, 8000],
    ["with its own duration", { action: { label: "Undo", onClick: () => {} }, duration: 500 }, 500],
  ])("dismisses a toast %s after its time, then removes it 200 ms later", (_name, extra, ms) => {
    queue.show({ text: "note", ...extra });
    vi.advanceTimersByTime(ms - 1);
    expect(visible(queue)).toEqual([["note", false]]);
    vi.advanceTimersByTime(1);
    expect(visible(queue)).toEqual([["note", true]]);
    vi.advanceTimersByTime(200);
    expect(queue.current).toEqual([]);
  });

  it("runs an action once and dismisses its toast at once", () => {
    const onClick = vi.fn();
    const id = queue.show({ text: "Deleted", action: { label: "Undo", onClick } });
    queue.act(id);
    queue.act(id);
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(visible(queue)).toEqual([["Deleted", true]]);
    vi.advanceTimersByTime(200);
    expect(queue.current).toEqual([]);
    // The toast's own 8 s timer was cleared with it.
    expect(vi.getTimerCount()).toBe(0);
  });

  it("tells subscribers about every change and stops after unsubscribing", () => {
    const seen: (readonly Toast[])[] = [];
    const stop = queue.subscribe((toasts) => seen.push(toasts));
    queue.show({ text: "a" });
    vi.advanceTimersByTime(2600 + 200);
    expect(seen.map((toasts) => toasts.length)).toEqual([1, 1, 0]);
    stop();
    queue.show({ text: "b" });
    expect(seen).toHaveLength(3);
  });

  it("clears every pending timer when disposed", () => {
    queue.show({ text: "a" });
    queue.show({ text: "b", action: { label: "Go", onClick: () => {} } });
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    queue.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});
