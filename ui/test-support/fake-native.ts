// A simulated native core for screen tests: it answers the commands the screens call, keeps the real SQLite
// database (sql.js, brought up by the same migrations) behind the SQL bridge, and records every call, copy and
// event. Tests replace single commands through `handle`, and script the model's answers to cleaner requests through
// `scriptModel`. The clipboard knows whether it still holds our last copy (`copyElsewhere` takes it away), and
// `onSent` lets a test carry events to the pages of other windows.

import { scriptedRun, type Script, type SeenRequest } from "../clean/fixtures/scripted-run";
import type { Transport } from "../native/ipc";
import type { ModelStatus } from "../native/bridge";
import type { OcrLine } from "../structure/input";
import { createTestDatabase } from "./migrations";
import { sqlBridge } from "./sql-bridge";
import type { DatabaseHandle } from "../store/database";

export interface NativeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type Handler = (args: Record<string, unknown>, body?: unknown) => unknown;

export const READY_MODEL: ModelStatus = {
  state: "ready",
  id: "qwen3-4b-instruct-2507",
  version: "q4_k_m-1",
  size: 2_497_280_256,
  error: null,
};

/** Two recognised lines: a heading and a sentence. */
export const SAMPLE_LINES: OcrLine[] = [
  { text: "Quarterly report", box: { x: 0.05, y: 0.1, w: 0.5, h: 0.12 }, confidence: 0.96 },
  { text: "Revenue grew by four percent.", box: { x: 0.05, y: 0.3, w: 0.8, h: 0.08 }, confidence: 0.93 },
];

export const SAMPLE_ANSWER =
  '{"blocks":[{"type":"heading","level":1,"lineIds":[0]},{"type":"paragraph","lineIds":[1]}],"dropped":[]}';

export interface Copied {
  text: string;
  html?: string;
}

export interface SentEvent {
  event: string;
  payload: unknown;
  label?: string;
}

export interface WrittenReport {
  kind: string;
  message: string;
  details?: string;
}

export class FakeNative implements Transport {
  readonly calls: NativeCall[] = [];
  readonly clipboard: Copied[] = [];
  readonly events: SentEvent[] = [];
  /** Reports written through "report:write", in order. */
  readonly reports: WrittenReport[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly sql;
  private readonly listeners: ((sent: SentEvent) => void)[] = [];
  /** Serial number of our last clipboard write, and whether the clipboard still holds it. */
  private clipboardSerial = 0;
  private clipboardHeld = false;
  /** Awaited before each SQL bridge command is served, so a test can hold the database while the page acts. */
  sqlGate: ((cmd: string, args: Record<string, unknown>) => Promise<void>) | null = null;

  constructor(
    readonly db: DatabaseHandle,
    sql: ReturnType<typeof sqlBridge>,
  ) {
    this.sql = sql;
    this.handle("app_info", () => ({ version: "0.3.1", os: "linux" }));
    this.handle("screen_permission", () => "not_required");
    this.handle("model_status", () => READY_MODEL);
    this.handle("capture_selection", () => ({ lines: SAMPLE_LINES, width: 300, height: 120 }));
    this.handle("run_llama", () => SAMPLE_ANSWER);
    this.handle("set_shortcuts", () => []);
    this.handle("desktop_shortcuts", () => ({
      systemWide: true,
      desktop: "other",
      installed: false,
      commands: { capture: "lumiscribe --capture", collect: "lumiscribe --collect" },
    }));
    for (const cmd of [
      "open_screen_settings",
      "start_capture",
      "close_overlay",
      "open_main",
      "show_panel",
      "close_window",
      "open_collect",
      "open_documents",
      "pause_shortcuts",
      "event:ready",
      "window:ready",
      "window:painted",
    ]) {
      this.handle(cmd, () => null);
    }
    // No native drawing of the drag here: the page's frame is all there is.
    this.handle("window:drawn", () => true);
    this.handle("event:emit", (args) => {
      this.send({ event: String(args.event), payload: args.payload });
      return null;
    });
    this.handle("event:emit_to", (args) => {
      this.send({ event: String(args.event), payload: args.payload, label: String(args.label) });
      return null;
    });
    this.handle("report:write", (args) => {
      const report: WrittenReport = { kind: String(args.kind), message: String(args.message) };
      if (args.details !== undefined) report.details = String(args.details);
      this.reports.push(report);
      return `/home/user/.local/share/app.lumiscribe/reports/${report.kind}-${this.reports.length}.json`;
    });
    this.handle("clipboard:write_text", (args) => {
      this.copied({ text: String(args.text) });
      return null;
    });
    this.handle("clipboard:write_html", (args) => {
      this.copied({ text: String(args.altText), html: String(args.html) });
      return null;
    });
    this.handle("clipboard_ownership", () => ({
      owned: this.clipboardHeld,
      serial: this.clipboardHeld ? this.clipboardSerial : null,
    }));
  }

  private copied(content: Copied): void {
    this.clipboard.push(content);
    this.clipboardSerial += 1;
    this.clipboardHeld = true;
  }

  /** Another program puts something on the clipboard: ours is no longer there. */
  copyElsewhere(): void {
    this.clipboardHeld = false;
  }

  private send(sent: SentEvent): void {
    this.events.push(sent);
    for (const listener of this.listeners) listener(sent);
  }

  /** Calls `listener` with every event sent from now on. */
  onSent(listener: (sent: SentEvent) => void): void {
    this.listeners.push(listener);
  }

  /** Answers `cmd` with `handler` from now on; a handler that throws rejects the call with what it threw. */
  handle(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /**
   * Answers run_llama from now on like the model of a cleaning: each request by its kind, from the script's queue or
   * function, else with nothing found and nothing rewritten. A reply `{ fail: text }` rejects the run with that text.
   * Answers the requests seen, in order.
   */
  scriptModel(script: Script = {}): SeenRequest[] {
    const { run, requests } = scriptedRun(script);
    this.handle("run_llama", (args) =>
      run(String(args.prompt), String(args.schema), (args.args as string[] | undefined) ?? []),
    );
    return requests;
  }

  /** Commands in the order they were called, without the SQL bridge's. */
  commands(): string[] {
    return this.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("sql:"));
  }

  argsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (this.sqlGate && cmd.startsWith("sql:")) await this.sqlGate(cmd, args);
    const sql = this.sql.handle(cmd, args);
    if (sql) return sql;
    const handler = this.handlers.get(cmd);
    if (!handler) throw `command ${cmd} not found`;
    return await handler(args);
  }

  async invokeRaw(cmd: string, body?: unknown): Promise<unknown> {
    this.calls.push({ cmd, args: {} });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `command ${cmd} not found`;
    return await handler({}, body);
  }

  async setting(key: string): Promise<string | null> {
    const rows = await this.db.select<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
    return rows.length > 0 ? String(rows[0].value) : null;
  }

  async captureCount(): Promise<number> {
    const rows = await this.db.select<{ n: number }>("SELECT COUNT(*) AS n FROM captures");
    return Number(rows[0].n);
  }
}

/** A simulated native core over a fresh database with every migration applied. */
export async function createFakeNative(): Promise<FakeNative> {
  const { db, raw } = await createTestDatabase();
  return new FakeNative(
    db,
    sqlBridge(async () => raw),
  );
}

/** A promise with its resolve function, for holding a command open while a test acts. */
export function gate<T = void>(): { promise: Promise<T>; open: (value: T) => void } {
  let open!: (value: T) => void;
  const promise = new Promise<T>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}
