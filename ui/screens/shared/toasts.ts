// The toast queue behind the toast host: at most one toast stays on screen, each leaves on its own timer, and a
// leaving toast lingers 200 ms so its exit can animate. Timers are injected so the rules can be driven by a clock.

export type ToastTone = "ok" | "info" | "warn" | "err";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastRequest {
  text: string;
  tone?: ToastTone;
  action?: ToastAction;
  duration?: number;
}

export interface Toast extends ToastRequest {
  id: number;
  tone: ToastTone;
  leaving: boolean;
}

export interface Timers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const LEAVE_MS = 200;
export const PLAIN_TOAST_MS = 2600;
export const ACTION_TOAST_MS = 8000;

const browserTimers: Timers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function toastDuration(toast: ToastRequest): number {
  return toast.duration ?? (toast.action ? ACTION_TOAST_MS : PLAIN_TOAST_MS);
}

export class ToastQueue {
  private toasts: Toast[] = [];
  private nextId = 1;
  private readonly pending = new Set<unknown>();
  private readonly dismissTimers = new Map<number, unknown>();
  private readonly listeners = new Set<(toasts: readonly Toast[]) => void>();

  constructor(private readonly timers: Timers = browserTimers) {}

  get current(): readonly Toast[] {
    return this.toasts;
  }

  subscribe(listener: (toasts: readonly Toast[]) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  show(request: ToastRequest): number {
    const id = this.nextId++;
    const toast: Toast = { ...request, tone: request.tone ?? "ok", id, leaving: false };
    this.update([...this.toasts.map((shown) => (shown.leaving ? shown : { ...shown, leaving: true })), toast]);
    this.later(() => this.update(this.toasts.filter((shown) => !shown.leaving || shown.id === id)), LEAVE_MS);
    this.dismissTimers.set(
      id,
      this.later(() => this.dismiss(id), toastDuration(request)),
    );
    return id;
  }

  /** Runs the toast's action and dismisses it at once. */
  act(id: number): void {
    // A leaving toast has been acted on or dismissed already: a second click must not run the action again.
    const toast = this.toasts.find((shown) => shown.id === id && !shown.leaving);
    if (!toast) return;
    this.dismiss(id);
    toast.action?.onClick();
  }

  dismiss(id: number): void {
    const timer = this.dismissTimers.get(id);
    if (timer !== undefined) this.cancel(timer);
    this.dismissTimers.delete(id);
    if (!this.toasts.some((shown) => shown.id === id && !shown.leaving)) return;
    this.update(this.toasts.map((shown) => (shown.id === id ? { ...shown, leaving: true } : shown)));
    this.later(() => this.update(this.toasts.filter((shown) => shown.id !== id)), LEAVE_MS);
  }

  /** Clears every pending timer; the queue stays as it is. */
  dispose(): void {
    for (const handle of this.pending) this.timers.clear(handle);
    this.pending.clear();
    this.dismissTimers.clear();
    this.listeners.clear();
  }

  private later(callback: () => void, ms: number): unknown {
    const handle: unknown = this.timers.set(() => {
      this.pending.delete(handle);
      callback();
    }, ms);
    this.pending.add(handle);
    return handle;
  }

  private cancel(handle: unknown): void {
    this.timers.clear(handle);
    this.pending.delete(handle);
  }

  private update(toasts: Toast[]): void {
    if (toasts.length === this.toasts.length && toasts.every((toast, i) => toast === this.toasts[i])) return;
    this.toasts = toasts;
    for (const listener of [...this.listeners]) listener(toasts);
  }
}
