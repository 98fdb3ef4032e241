// What the "Captures" page does to the selected captures: copy, delete with Undo, pin; and its keys.

import type { RefObject } from "preact";
import { useRef } from "preact/hooks";
import { copyCaptures } from "../../actions/copy";
import { errorText } from "../../native/bridge";
import { emitEvent } from "../../native/events";
import { deleteCapture, getCaptures, restoreCapture, setPinned, type Capture } from "../../store/captures";
import type { ShowToast } from "../shared/ToastHost";
import { hasTextSelection, useWindowKeys } from "../shared/windowKeys";
import {
  copiedText,
  deletedText,
  inListOrder,
  keepSelection,
  PINNED_TEXT,
  selectAll,
  selectionAt,
  stepSelection,
  timelineKey,
  UNPINNED_TEXT,
} from "./timeline";
import type { CaptureList } from "./useCaptureList";
import type { PreviewChoice } from "./usePreviewChoice";

export interface TimelineActions {
  copy: () => Promise<void>;
  remove: (wanted: number[]) => Promise<void>;
  togglePin: (capture: Capture) => Promise<void>;
}

/** Copying, deleting with Undo, and pinning; every change is announced to the other windows. */
export function useTimelineActions(list: CaptureList, preview: PreviewChoice, showToast: ShowToast): TimelineActions {
  const copying = useRef(false);
  const choice = useRef(preview);
  choice.current = preview;

  const copy = async () => {
    const { db, ids, selection } = list.latest();
    const { format, version } = choice.current;
    const wanted = inListOrder(ids, selection.ids);
    if (!db || wanted.length === 0 || copying.current) return;
    copying.current = true;
    try {
      const fresh = await getCaptures(db, wanted);
      if (fresh.length === 0) {
        void list.reload();
        return;
      }
      const result = await copyCaptures(fresh, format, version);
      if (result.copied) {
        showToast({ text: copiedText(fresh.length, format) });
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
    const { db } = list.latest();
    if (!db) return;
    const restored: number[] = [];
    let failure: unknown = null;
    for (const record of records) {
      try {
        await restoreCapture(db, record);
        restored.push(record.id);
      } catch (problem) {
        failure = problem;
      }
    }
    list.scrollTo.current = restored[0] ?? null;
    await list.reload((listed) => keepSelection(listed, restored));
    void emitEvent("captures-changed");
    if (failure !== null) showToast({ text: errorText(failure), tone: "err" });
  };

  const remove = async (wanted: number[]) => {
    const { db, ids } = list.latest();
    const order = inListOrder(ids, wanted);
    if (!db || order.length === 0) return;
    const position = ids.indexOf(order[0]);
    const deleted: Capture[] = [];
    let failure: unknown = null;
    try {
      // Fresh records, so Undo brings back what is stored now, not what the list showed.
      for (const record of await getCaptures(db, order)) {
        await deleteCapture(db, record.id);
        deleted.push(record);
      }
    } catch (problem) {
      failure = problem;
    }
    await list.reload((listed) => selectionAt(listed, position));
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
    const { db } = list.latest();
    if (!db) return;
    try {
      await setPinned(db, capture.id, !capture.pinned);
    } catch (failure) {
      showToast({ text: errorText(failure), tone: "err" });
      return;
    }
    await list.reload();
    void emitEvent("captures-changed");
    showToast({ text: capture.pinned ? UNPINNED_TEXT : PINNED_TEXT });
  };

  return { copy, remove, togglePin };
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

/** The page's keys: find, clear the search, move and extend the selection, copy, select all and delete. */
export function useTimelineKeys(
  list: CaptureList,
  actions: TimelineActions,
  searchRef: RefObject<HTMLInputElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
): void {
  useWindowKeys((event) => {
    const focused = document.activeElement;
    // The list's latest values, also between a change and its render.
    const { ids: listed, selection: current } = list.latest();
    const action = timelineKey(event, {
      inTextField: isTextField(focused),
      inSearchField: focused !== null && focused === searchRef.current,
      hasTextSelection: hasTextSelection(),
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
        list.setSearch("");
        listRef.current?.focus();
        break;
      case "to-list":
        listRef.current?.focus();
        break;
      case "down":
      case "up": {
        const next = stepSelection(listed, current, action === "down" ? 1 : -1);
        list.scrollTo.current = next.anchor;
        list.setSelection(next);
        break;
      }
      case "copy":
        void actions.copy();
        break;
      case "select-all":
        list.setSelection(selectAll(listed, current));
        break;
      case "delete":
        void actions.remove(current.ids);
        break;
    }
  });
}
