// The "Captures" page: search, filter, the list grouped by day, multi-selection, and the detail pane that previews,
// copies, pins and deletes. Deleting asks nothing; the toast's Undo puts the same records back.

import { useMemo, useRef } from "preact/hooks";
import { errorText, nativeBridge } from "../../native/bridge";
import { captureTitle } from "../../store/captures";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { Segmented } from "../shared/Segmented";
import { StateView } from "../shared/StateView";
import { useToast } from "../shared/ToastHost";
import { clickSelection, emptyState, groupByDay, snippetOf, tagsOf, timeLabel } from "./timeline";
import { CaptureList, DetailPane, type Group, type Row } from "./TimelineParts";
import { useCaptureList, type SelectRequest } from "./useCaptureList";
import { usePreviewChoice } from "./usePreviewChoice";
import { useTimelineActions, useTimelineKeys } from "./useTimelineActions";

export type { SelectRequest } from "./useCaptureList";

const FILTER_OPTIONS = [
  { value: "all" as const, label: "All" },
  { value: "pinned" as const, label: "Pinned" },
];

export interface TimelineProps {
  os: string | undefined;
  /** Why a capture did not start, from the sub-route. */
  error: string | null;
  onDismissError: () => void;
  select: SelectRequest | null;
}

export function Timeline({ os, error, onDismissError, select }: TimelineProps) {
  const showToast = useToast();
  const list = useCaptureList(select);
  const preview = usePreviewChoice(list.db, os);
  const actions = useTimelineActions(list, preview, showToast);
  const listRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  useTimelineKeys(list, actions, searchRef, listRef);
  const { captures, search, filter, selection } = list;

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

  const onRowClick = (event: MouseEvent, id: number) => {
    list.setSelection((current) =>
      clickSelection(list.latest().ids, current, id, {
        shift: event.shiftKey,
        toggle: event.ctrlKey || event.metaKey,
      }),
    );
    listRef.current?.focus({ preventScroll: true });
  };

  const startCapture = () => {
    nativeBridge
      .startCapture("single")
      .catch((failure: unknown) => showToast({ text: errorText(failure), tone: "err" }));
  };

  const empty = captures !== null && captures.length === 0 ? emptyState(search, filter) : null;

  return (
    <section class="timeline" aria-label="Captures">
      <header class="timeline-header" data-drag-region>
        <h1 class="page-title">Captures</h1>
        <Segmented options={FILTER_OPTIONS} value={filter} onChange={list.setFilter} label="Show" />
        <label class="search-field">
          <Icon name="search" />
          <input
            ref={searchRef}
            type="search"
            placeholder="Search"
            aria-label="Search captured text"
            value={search}
            onInput={(event) => list.setSearch(event.currentTarget.value)}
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
      {list.loadError !== null && (
        <div class="timeline-banner" role="alert" data-kind="load">
          <p>{list.loadError}</p>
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
                if (empty.action === "clear-search") list.setSearch("");
                else if (empty.action === "show-all") list.setFilter("all");
                else startCapture();
              },
            }}
            extra={
              empty.action === "capture" && preview.shortcut ? (
                <span class="state-hint">
                  or press <KeyCaps accelerator={preview.shortcut} os={os} />
                </span>
              ) : undefined
            }
          />
        </div>
      ) : captures === null ? (
        <div class="timeline-empty" aria-busy="true" />
      ) : (
        <div class="split">
          <CaptureList
            listRef={listRef}
            groups={groups}
            selectedIds={list.selectedIds}
            active={selection.ids[selection.ids.length - 1]}
            onRowClick={onRowClick}
          />
          <DetailPane
            selected={list.selected}
            format={preview.format}
            version={preview.version}
            os={os}
            onFormat={preview.setFormat}
            onVersion={preview.setVersion}
            onCopy={() => void actions.copy()}
            onPin={(capture) => void actions.togglePin(capture)}
            onDelete={() => void actions.remove(list.selectedIds)}
          />
        </div>
      )}
    </section>
  );
}
