// The "Captures" page: search, filter, the list grouped by day, multi-selection, and the detail pane that previews,
// copies, pins and deletes. Deleting asks nothing; the toast's Undo puts the same records back.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, nativeBridge } from "../../native/bridge";
import { copyCaptures } from "../../actions/copy";
import { emitEvent, onEvent } from "../../native/events";
import { renderParts, type Format } from "../../render/render";
import {
  captureTitle,
  deleteCapture,
  getCaptures,
  listCaptures,
  partsOf,
  restoreCapture,
  setPinned,
  type Capture,
  type PartsVersion,
} from "../../store/captures";
import { openDatabase } from "../../native/database";
import type { DatabaseHandle } from "../../store/database";
import { loadSettings } from "../../store/settings";
import { sheetIsOpen } from "../shared/ConfirmSheet";
import { FORMAT_INFO } from "../shared/formats";
import { FormatTabs } from "../shared/FormatTabs";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { Preview } from "../shared/Preview";
import { reportError } from "../shared/report";
import { Segmented } from "../shared/Segmented";
import { StateView } from "../shared/StateView";
import { useToast } from "../shared/ToastHost";
import { VersionControl } from "../shared/VersionControl";
import { cleaningSummary } from "./cleaningSummary";
import {
  clickSelection,
  copiedText,
  deletedText,
  detailMeta,
  emptyState,
  groupByDay,
  inListOrder,
  keepSelection,
  PINNED_TEXT,
  selectAll,
  selectionAt,
  SEVERAL_SELECTED_LINE,
  snippetOf,
  stepSelection,
  tagsOf,
  timeLabel,
  timelineKey,
  UNPINNED_TEXT,
  type Filter,
  type Selection,
  type Tag,
} from "./timeline";

const SEARCH_DELAY_MS = 120;
// Control+C on Linux and Windows, Command+C on macOS.
const COPY_ACCELERATOR = "CommandOrControl+C";

const FILTER_OPTIONS = [
  { value: "all" as const, label: "All" },
  { value: "pinned" as const, label: "Pinned" },
];

/** A request to select one capture; a new object each time, so the same id can be asked for twice. */
export interface SelectRequest {
  id: number;
}

export interface TimelineProps {
  os: string | undefined;
  /** Why a capture did not start, from the sub-route. */
  error: string | null;
  onDismissError: () => void;
  select: SelectRequest | null;
}

interface Row {
  capture: Capture;
  title: string;
  time: string;
  snippet: string;
  tags: Tag[];
}

interface Group {
  label: string;
  rows: Row[];
}

function isTextField(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(
      element.type,
    );
  }
  return element instanceof HTMLElement && element.isContentEditable;
}

function startCapture(showToast: ReturnType<typeof useToast>): void {
  nativeBridge.startCapture("single").catch((error: unknown) => showToast({ text: errorText(error), tone: "err" }));
}

export function Timeline({ os, error, onDismissError, select }: TimelineProps) {
  const showToast = useToast();
  const [db, setDb] = useState<DatabaseHandle | null>(null);
  const [captures, setCaptures] = useState<Capture[] | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<Filter>("all");
  const [selection, setSelection] = useState<Selection>(() =>
    select ? { ids: [select.id], anchor: select.id } : { ids: [], anchor: null },
  );
  const [format, setFormat] = useState<Format>("plain");
  const [version, setVersion] = useState<PartsVersion>("cleaned");
  const [shortcut, setShortcut] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);

  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const loads = useRef(0);
  const copying = useRef(false);
  const formatChosen = useRef(false);
  const scrollTo = useRef<number | null>(select?.id ?? null);

  const ids = useMemo(() => (captures ?? []).map((capture) => capture.id), [captures]);

  // Handlers below read the latest state through this ref: window listeners are attached once.
  const latest = useRef({ db, captures, ids, search, filter, selection, format, version });
  latest.current = { db, captures, ids, search, filter, selection, format, version };

  /** Reloads the list; `choose` picks the selection from the new list (default: keep what is still listed). */
  const load = async (choose?: (list: number[]) => number[]): Promise<boolean> => {
    const { db: handle, search: text, filter: shown } = latest.current;
    if (!handle) return false;
    const ticket = ++loads.current;
    try {
      const list = await listCaptures(handle, { search: text, pinned: shown === "pinned" });
      if (ticket !== loads.current) return false;
      const listed = list.map((capture) => capture.id);
      setCaptures(list);
      setLoadError(null);
      setSelection((current) => {
        const next = choose ? choose(listed) : keepSelection(listed, current.ids);
        return { ids: next, anchor: choose ? (next[0] ?? null) : current.anchor };
      });
      return true;
    } catch (failure) {
      if (ticket === loads.current) setLoadError(errorText(failure));
      return false;
    }
  };
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    let live = true;
    openDatabase().then(
      (handle) => {
        if (live) setDb(handle);
      },
      (failure: unknown) => {
        if (live) setLoadError(errorText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!db) return;
    let live = true;
    const readSettings = () =>
      loadSettings(db, os ?? "linux").then(
        (settings) => {
          if (!live) return;
          setShortcut(settings.captureShortcut);
          if (!formatChosen.current) {
            formatChosen.current = true;
            setFormat(settings.defaultFormat);
          }
        },
        (failure: unknown) => reportError(failure, "loading settings for the timeline"),
      );
    void readSettings();
    const stop = onEvent("settings-changed", () => void readSettings());
    return () => {
      live = false;
      stop();
    };
  }, [db, os]);

  // The list follows the search after a short pause for typing; an empty search shows everything at once.
  useEffect(() => {
    if (!db) return;
    if (search === "") {
      void loadRef.current();
      return;
    }
    const timer = setTimeout(() => void loadRef.current(), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [db, search, filter]);

  useEffect(() => {
    const reload = () => void loadRef.current();
    const stop = onEvent("captures-changed", reload);
    window.addEventListener("focus", reload);
    return () => {
      stop();
      window.removeEventListener("focus", reload);
    };
  }, []);

  // A new `select` from the sub-route replaces the selection.
  const firstSelect = useRef(select);
  useEffect(() => {
    if (!select || select === firstSelect.current) return;
    setSelection({ ids: [select.id], anchor: select.id });
    scrollTo.current = select.id;
    void loadRef.current((list) => keepSelection(list, [select.id]));
  }, [select]);

  useEffect(() => {
    const target = scrollTo.current;
    if (target === null || captures === null) return;
    scrollTo.current = null;
    document.getElementById(`capture-${target}`)?.scrollIntoView({ block: "nearest" });
  });

  const selectedIds = useMemo(() => inListOrder(ids, selection.ids), [ids, selection.ids]);
  const selected = useMemo(() => {
    const byId = new Map((captures ?? []).map((capture) => [capture.id, capture]));
    return selectedIds.map((id) => byId.get(id)!);
  }, [captures, selectedIds]);

  const copy = async () => {
    const { db: handle, ids: listed, selection: current, format: chosen, version: shown } = latest.current;
    const wanted = inListOrder(listed, current.ids);
    if (!handle || wanted.length === 0 || copying.current) return;
    copying.current = true;
    try {
      const fresh = await getCaptures(handle, wanted);
      if (fresh.length === 0) {
        void loadRef.current();
        return;
      }
      const result = await copyCaptures(fresh, chosen, shown);
      if (result.copied) {
        showToast({ text: copiedText(fresh.length, chosen) });
        void emitEvent("captures-changed");
      } else {
        showToast({ text: result.message, tone: "err" });
      }
    } catch (failure) {
      showToast({ text: errorText(failure), tone: "err" });
    } finally {
      copying.current = false;
    }
  };

  const undo = async (records: Capture[]) => {
    const { db: handle } = latest.current;
    if (!handle) return;
    const restored: number[] = [];
    let failure: unknown = null;
    for (const record of records) {
      try {
        await restoreCapture(handle, record);
        restored.push(record.id);
      } catch (problem) {
        failure = problem;
      }
    }
    scrollTo.current = restored[0] ?? null;
    await loadRef.current((list) => keepSelection(list, restored));
    void emitEvent("captures-changed");
    if (failure !== null) showToast({ text: errorText(failure), tone: "err" });
  };

  const remove = async (wanted: number[]) => {
    const { db: handle, ids: listed } = latest.current;
    const order = inListOrder(listed, wanted);
    if (!handle || order.length === 0) return;
    const position = listed.indexOf(order[0]);
    const deleted: Capture[] = [];
    let failure: unknown = null;
    try {
      // Fresh records, so Undo brings back what is stored now, not what the list showed.
      for (const record of await getCaptures(handle, order)) {
        await deleteCapture(handle, record.id);
        deleted.push(record);
      }
    } catch (problem) {
      failure = problem;
    }
    await loadRef.current((list) => selectionAt(list, position));
    if (deleted.length > 0) void emitEvent("captures-changed");
    if (deleted.length === 0) {
      if (failure !== null) showToast({ text: errorText(failure), tone: "err" });
      return;
    }
    // A delete that stopped half-way still offers to bring back what did go.
    showToast({
      text: failure !== null ? errorText(failure) : deletedText(deleted.length),
      tone: failure !== null ? "err" : "info",
      action: { label: "Undo", onClick: () => void undo(deleted) },
    });
  };

  const togglePin = async (capture: Capture) => {
    const { db: handle } = latest.current;
    if (!handle) return;
    try {
      await setPinned(handle, capture.id, !capture.pinned);
    } catch (failure) {
      showToast({ text: errorText(failure), tone: "err" });
      return;
    }
    await loadRef.current();
    void emitEvent("captures-changed");
    showToast({ text: capture.pinned ? UNPINNED_TEXT : PINNED_TEXT });
  };

  const actions = useRef({ copy, remove });
  actions.current = { copy, remove };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (sheetIsOpen() || event.defaultPrevented) return;
      const focused = document.activeElement;
      const { ids: listed, selection: current } = latest.current;
      const action = timelineKey(event, {
        inTextField: isTextField(focused),
        inSearchField: focused !== null && focused === searchRef.current,
        hasTextSelection: (window.getSelection()?.toString() ?? "") !== "",
        hasSelection: inListOrder(listed, current.ids).length > 0,
      });
      if (!action) return;
      event.preventDefault();
      switch (action) {
        case "find":
          searchRef.current?.focus();
          searchRef.current?.select();
          break;
        case "clear-search":
          setSearch("");
          listRef.current?.focus();
          break;
        case "to-list":
          listRef.current?.focus();
          break;
        case "down":
        case "up": {
          const next = stepSelection(listed, current, action === "down" ? 1 : -1);
          scrollTo.current = next.anchor;
          setSelection(next);
          break;
        }
        case "copy":
          void actions.current.copy();
          break;
        case "select-all":
          setSelection(selectAll(listed, current));
          break;
        case "delete":
          void actions.current.remove(current.ids);
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const groups = useMemo<Group[]>(() => {
    const rows = new Map<number, Row>();
    for (const capture of captures ?? []) {
      const title = captureTitle(capture);
      rows.set(capture.id, {
        capture,
        title,
        time: timeLabel(capture.createdAt),
        snippet: snippetOf(capture, title),
        tags: tagsOf(capture),
      });
    }
    return groupByDay(captures ?? []).map((group) => ({
      label: group.label,
      rows: group.captures.map((capture) => rows.get(capture.id)!),
    }));
  }, [captures]);

  const onRowMouseDown = (event: MouseEvent) => {
    // Shift extends the selection; it must not also start selecting text.
    if (event.shiftKey) event.preventDefault();
  };

  const onRowClick = (event: MouseEvent, id: number) => {
    setSelection((current) =>
      clickSelection(latest.current.ids, current, id, {
        shift: event.shiftKey,
        toggle: event.ctrlKey || event.metaKey,
      }),
    );
    listRef.current?.focus({ preventScroll: true });
  };

  const empty = captures !== null && captures.length === 0 ? emptyState(search, filter) : null;
  const lastSelected = selection.ids[selection.ids.length - 1];

  return (
    <section class="timeline" aria-label="Captures">
      <header class="timeline-header" data-drag-region>
        <h1 class="page-title">Captures</h1>
        <Segmented options={FILTER_OPTIONS} value={filter} onChange={setFilter} label="Show" />
        <label class="search-field">
          <Icon name="search" />
          <input
            ref={searchRef}
            type="search"
            placeholder="Search"
            aria-label="Search captured text"
            value={search}
            onInput={(event) => setSearch(event.currentTarget.value)}
          />
        </label>
      </header>
      {error !== null && (
        <div class="timeline-banner" role="alert">
          <p>
            <strong>Capture didn't start.</strong> {error}
          </p>
          <button type="button" class="button" onClick={onDismissError}>
            Dismiss
          </button>
        </div>
      )}
      {loadError !== null && (
        <div class="timeline-banner" role="alert" data-kind="load">
          <p>{loadError}</p>
        </div>
      )}
      {empty ? (
        <div class="timeline-empty">
          <StateView
            icon={empty.icon}
            headline={empty.headline}
            sentence={empty.sentence}
            action={{
              label: empty.actionLabel,
              onClick: () => {
                if (empty.action === "clear-search") setSearch("");
                else if (empty.action === "show-all") setFilter("all");
                else startCapture(showToast);
              },
            }}
            extra={
              empty.action === "capture" && shortcut ? (
                <span class="state-hint">
                  or press <KeyCaps accelerator={shortcut} os={os} />
                </span>
              ) : undefined
            }
          />
        </div>
      ) : captures === null ? (
        <div class="timeline-empty" aria-busy="true" />
      ) : (
        <div class="split">
          <div
            ref={listRef}
            class="capture-list"
            role="listbox"
            aria-label="Captures, newest first"
            aria-multiselectable="true"
            aria-activedescendant={lastSelected !== undefined ? `capture-${lastSelected}` : undefined}
            tabIndex={0}
          >
            {groups.map((group, index) => (
              <div key={`${index}-${group.label}`} class="day-group" role="group" aria-labelledby={`day-${index}`}>
                <div class="day-label" id={`day-${index}`} role="presentation">
                  {group.label}
                </div>
                {group.rows.map((row) => (
                  <CaptureRow
                    key={row.capture.id}
                    row={row}
                    selected={selectedIds.includes(row.capture.id)}
                    onMouseDown={onRowMouseDown}
                    onClick={(event) => onRowClick(event, row.capture.id)}
                  />
                ))}
              </div>
            ))}
          </div>
          <DetailPane
            selected={selected}
            format={format}
            version={version}
            os={os}
            onFormat={setFormat}
            onVersion={setVersion}
            onCopy={() => void copy()}
            onPin={(capture) => void togglePin(capture)}
            onDelete={() => void remove(selectedIds)}
          />
        </div>
      )}
    </section>
  );
}

function CaptureRow({
  row,
  selected,
  onMouseDown,
  onClick,
}: {
  row: Row;
  selected: boolean;
  onMouseDown: (event: MouseEvent) => void;
  onClick: (event: MouseEvent) => void;
}) {
  return (
    <div
      id={`capture-${row.capture.id}`}
      class="capture-row"
      role="option"
      aria-selected={selected ? "true" : "false"}
      data-id={row.capture.id}
      onMouseDown={onMouseDown}
      onClick={onClick}
    >
      <div class="row-top">
        <span class="row-title">{row.title}</span>
        <span class="row-time">{row.time}</span>
      </div>
      <div class="row-snippet">{row.snippet}</div>
      {row.tags.length > 0 && (
        <div class="row-tags">
          {row.tags.map((tag) => (
            <span key={tag.label} class="tag">
              <Icon name={tag.icon} size={12} />
              {tag.label}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}

interface DetailProps {
  selected: Capture[];
  format: Format;
  version: PartsVersion;
  os: string | undefined;
  onFormat: (format: Format) => void;
  onVersion: (version: PartsVersion) => void;
  onCopy: () => void;
  onPin: (capture: Capture) => void;
  onDelete: () => void;
}

function DetailPane({ selected, format, version, os, onFormat, onVersion, onCopy, onPin, onDelete }: DetailProps) {
  const rendering = useMemo(
    () =>
      selected.length > 0
        ? renderParts(
            selected.flatMap((capture) => partsOf(capture, version)),
            format,
          )
        : null,
    [selected, version, format],
  );

  if (selected.length === 0 || !rendering) {
    return (
      <section class="detail is-empty" aria-label="Preview">
        <p class="detail-placeholder">Select a capture to preview it</p>
      </section>
    );
  }

  const one = selected.length === 1 ? selected[0] : null;
  const anyCleaned = selected.some((capture) => capture.cleaned !== null);
  const summary = one?.cleaned ? cleaningSummary(one.cleaned.report) : "";
  // The preview is drawn anew (and scrolled to the top) when the selection or the version changes.
  const drawing = `${selected.map((capture) => capture.id).join(",")}|${version}`;

  return (
    <section class="detail" aria-label="Preview">
      <header class="detail-header">
        <div class="detail-heading">
          <h2 class="detail-title" title={one ? captureTitle(one) : undefined}>
            {one ? captureTitle(one) : `${selected.length} captures`}
          </h2>
          <p class="detail-meta">{one ? detailMeta(one) : SEVERAL_SELECTED_LINE}</p>
        </div>
        <div class="detail-actions">
          {one && (
            <button
              type="button"
              class="icon-button"
              aria-pressed={one.pinned ? "true" : "false"}
              title={one.pinned ? "Unpin" : "Pin"}
              aria-label={one.pinned ? "Unpin" : "Pin"}
              onClick={() => onPin(one)}
            >
              <Icon name="pin" />
            </button>
          )}
          <button
            type="button"
            class="icon-button"
            title="Delete"
            aria-label={one ? "Delete this capture" : `Delete ${selected.length} captures`}
            onClick={onDelete}
          >
            <Icon name="trash" />
          </button>
        </div>
      </header>
      <div class="detail-bar">
        <FormatTabs value={format} onChange={onFormat} controls="timeline-preview" />
        <button type="button" class="button button-primary detail-copy" onClick={onCopy}>
          <span>{one ? "Copy" : `Copy ${selected.length}`}</span>
          <KeyCaps accelerator={COPY_ACCELERATOR} os={os} variant="on-accent" />
        </button>
      </div>
      {anyCleaned && (
        <div class="detail-version">
          <VersionControl value={version} onChange={onVersion} />
          {summary && (
            <span class="detail-summary" title={summary}>
              {summary}
            </span>
          )}
        </div>
      )}
      <div
        key={drawing}
        id="timeline-preview"
        class="detail-body"
        role="tabpanel"
        aria-label={`${FORMAT_INFO[format].name} preview`}
      >
        <Preview rendering={rendering} />
      </div>
    </section>
  );
}
