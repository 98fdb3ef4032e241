// The timeline's decisions, apart from the DOM: day and time labels, grouping, row texts, the empty states, the
// toasts, and how clicks and keys change the selection.

import type { Format } from "../../render/render";
import { areaCount, captureTitle, capturePlainText, type Capture } from "../../store/captures";
import { FORMAT_INFO } from "../shared/formats";
import type { IconName } from "../shared/Icon";
import { counted, wordsText } from "../shared/counts";

export type Filter = "all" | "pinned";

const DAY_MS = 86_400_000;

// Building a formatter is far slower than using one; a list of 500 rows asks for the same few again and again.
// A formatter keeps the time zone it was built in, so the cached ones format in UTC the local wall-clock reading of
// the date (see `wallClock`): the labels follow the zone the computer is in now, even after it changes.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, { ...options, timeZone: "UTC" });
    formatters.set(key, found);
  }
  return found;
}

/** The instant whose UTC reading is `date`'s local reading. */
function wallClock(date: Date): Date {
  return new Date(
    Date.UTC(
      date.getFullYear(),
      date.getMonth(),
      date.getDate(),
      date.getHours(),
      date.getMinutes(),
      date.getSeconds(),
    ),
  );
}

function localMidnight(date: Date): number {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
}

/** Whole calendar days from `created`'s day to `now`'s day; rounding absorbs the 23- and 25-hour days of DST. */
export function daysBetween(created: Date, now: Date): number {
  return Math.round((localMidnight(now) - localMidnight(created)) / DAY_MS);
}

export function dayLabel(createdAt: string | Date, now: Date = new Date(), locale?: string): string {
  const created = new Date(createdAt);
  // A stored time that does not parse must not take the whole list down with it.
  if (Number.isNaN(created.getTime())) return "";
  const days = daysBetween(created, now);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return formatter(locale, { weekday: "long" }).format(wallClock(created));
  const options: Intl.DateTimeFormatOptions = { day: "numeric", month: "long" };
  if (created.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return formatter(locale, options).format(wallClock(created));
}

export function timeLabel(createdAt: string | Date, locale?: string): string {
  const created = new Date(createdAt);
  if (Number.isNaN(created.getTime())) return "";
  return formatter(locale, { hour: "2-digit", minute: "2-digit" }).format(wallClock(created));
}

export interface DayGroup {
  label: string;
  captures: Capture[];
}

/** Consecutive captures with the same day label form one group. */
export function groupByDay(captures: readonly Capture[], now: Date = new Date(), locale?: string): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const capture of captures) {
    const label = dayLabel(capture.createdAt, now, locale);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.captures.push(capture);
    else groups.push({ label, captures: [capture] });
  }
  return groups;
}

// A row shows two lines of snippet at most; documents can hold hundreds of kilobytes of text.
const SNIPPET_SOURCE_CHARS = 2_000;
const SNIPPET_CHARS = 300;

/** The row's second line: the text without the first occurrence of its title, on one line. */
export function snippetOf(capture: Capture, title: string = captureTitle(capture)): string {
  let text = capturePlainText(capture);
  const at = title === "" ? -1 : text.indexOf(title);
  if (at >= 0) text = text.slice(0, at) + text.slice(at + title.length);
  const collapsed = text.trimStart().slice(0, SNIPPET_SOURCE_CHARS).replace(/\s+/g, " ").trim();
  return collapsed === "" ? "\u00a0" : collapsed.slice(0, SNIPPET_CHARS);
}

export interface Tag {
  label: string;
  icon: IconName;
}

export function tagsOf(capture: Capture): Tag[] {
  const tags: Tag[] = [];
  if (capture.pinned) tags.push({ label: "Pinned", icon: "pin" });
  if (capture.kind === "session") tags.push({ label: counted(areaCount(capture), "area", "areas"), icon: "layers" });
  if (capture.kind === "document") tags.push({ label: "Document", icon: "file" });
  if (capture.cleaned) tags.push({ label: "Cleaned", icon: "wand" });
  return tags;
}

/** The line under the detail title for one capture. */
export function detailMeta(capture: Capture, now: Date = new Date(), locale?: string): string {
  let text =
    `${dayLabel(capture.createdAt, now, locale)} at ${timeLabel(capture.createdAt, locale)}` +
    ` · ${wordsText(capture.wordCount)}`;
  if (capture.kind === "session") text += ` · Collect session of ${counted(areaCount(capture), "area", "areas")}`;
  if (capture.kind === "document" && capture.sourceName && captureTitle(capture) !== capture.sourceName) {
    text += ` · ${capture.sourceName}`;
  }
  return text;
}

export const SEVERAL_SELECTED_LINE = "Copied together in list order, with a blank line between each";

export function copiedText(count: number, format: Format): string {
  return `Copied ${count > 1 ? `${count} captures ` : ""}as ${FORMAT_INFO[format].name}`;
}

export function deletedText(count: number): string {
  return count === 1 ? "Capture deleted" : `${count} captures deleted`;
}

export const PINNED_TEXT = "Pinned. It stays whatever your retention setting.";
export const UNPINNED_TEXT = "Unpinned";

export interface EmptyState {
  icon: IconName;
  headline: string;
  sentence: string;
  action: "clear-search" | "show-all" | "capture";
  actionLabel: string;
}

/** What an empty list says: no match for the search or the filter, or nothing captured at all. */
export function emptyState(search: string, filter: Filter): EmptyState {
  const words = search.trim();
  if (words !== "") {
    const what = filter === "pinned" ? "pinned" : "you've captured";
    return {
      icon: "search",
      headline: "No matches",
      sentence: `Nothing ${what} contains “${words}”.`,
      action: "clear-search",
      actionLabel: "Clear search",
    };
  }
  if (filter === "pinned") {
    return {
      icon: "search",
      headline: "Nothing pinned yet",
      sentence: "Pin a capture to keep it, whatever your retention setting.",
      action: "show-all",
      actionLabel: "Show all",
    };
  }
  return {
    icon: "capture",
    headline: "Nothing captured yet",
    sentence: "Drag over any text on your screen and it'll be on your clipboard, and here.",
    action: "capture",
    actionLabel: "Capture text",
  };
}

/**
 * The selected ids in the order they were selected (the last one is where Up and Down move from) and the anchor of
 * Shift ranges: the last capture clicked without Shift.
 */
export interface Selection {
  ids: number[];
  anchor: number | null;
}

export interface ClickModifiers {
  shift: boolean;
  /** Control, or Command on macOS. */
  toggle: boolean;
}

export function clickSelection(
  list: readonly number[],
  selection: Selection,
  clicked: number,
  modifiers: ClickModifiers,
): Selection {
  const from = selection.anchor === null ? -1 : list.indexOf(selection.anchor);
  const to = list.indexOf(clicked);
  if (modifiers.shift && from >= 0 && to >= 0) {
    const step = to >= from ? 1 : -1;
    const ids: number[] = [];
    for (let i = from; i !== to + step; i += step) ids.push(list[i]);
    return { ids, anchor: selection.anchor };
  }
  if (!modifiers.toggle) return { ids: [clicked], anchor: clicked };
  if (!selection.ids.includes(clicked)) return { ids: [...selection.ids, clicked], anchor: clicked };
  // The only selected capture stays selected: the pane always has something to show once something was chosen.
  if (selection.ids.length === 1) return { ids: selection.ids, anchor: clicked };
  return { ids: selection.ids.filter((id) => id !== clicked), anchor: clicked };
}

/** Down (+1) or Up (-1): the capture after or before the last selected one, stopping at the ends. */
export function stepSelection(list: readonly number[], selection: Selection, delta: 1 | -1): Selection {
  if (list.length === 0) return selection;
  const last = selection.ids.length > 0 ? list.indexOf(selection.ids[selection.ids.length - 1]) : -1;
  const index = last < 0 ? 0 : Math.min(list.length - 1, Math.max(0, last + delta));
  return { ids: [list[index]], anchor: list[index] };
}

export function selectAll(list: readonly number[], selection: Selection): Selection {
  return { ids: [...list], anchor: selection.anchor };
}

/** After a reload: the selected ids still listed, in their selection order, else the first capture, else none. */
export function keepSelection(list: readonly number[], ids: readonly number[]): number[] {
  const listed = new Set(list);
  const kept = ids.filter((id) => listed.has(id));
  if (kept.length > 0) return kept;
  return list.length > 0 ? [list[0]] : [];
}

/** After a delete: the capture now at the first deleted one's position, else the last one, else none. */
export function selectionAt(list: readonly number[], position: number): number[] {
  if (list.length === 0) return [];
  return [list[Math.min(Math.max(0, position), list.length - 1)]];
}

/** `ids` in list order, dropping those not listed. */
export function inListOrder(list: readonly number[], ids: readonly number[]): number[] {
  const chosen = new Set(ids);
  return list.filter((id) => chosen.has(id));
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export interface KeyContext {
  inTextField: boolean;
  inSearchField: boolean;
  /** Text is selected on the page: Control+C is then the ordinary copy of that text. */
  hasTextSelection: boolean;
  hasSelection: boolean;
}

export type TimelineKey = "find" | "clear-search" | "to-list" | "down" | "up" | "copy" | "select-all" | "delete";

export function timelineKey(press: KeyPress, context: KeyContext): TimelineKey | null {
  const command = press.ctrlKey || press.metaKey;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (command && !press.altKey && key === "f") return "find";
  if (context.inTextField) {
    if (!context.inSearchField || command || press.altKey) return null;
    if (key === "Escape") return "clear-search";
    if (key === "ArrowDown") return "to-list";
    return null;
  }
  if (press.altKey) return null;
  if (!command && key === "ArrowDown") return "down";
  if (!command && key === "ArrowUp") return "up";
  if (command && key === "c") return context.hasSelection && !context.hasTextSelection ? "copy" : null;
  if (command && key === "a") return "select-all";
  if ((key === "Delete" || key === "Backspace") && context.hasSelection) return "delete";
  return null;
}
