// The "Captures" page's pieces: a row of the list, the list grouped by day, and the detail pane that previews,
// copies, pins and deletes.

import { useMemo } from "preact/hooks";
import type { Ref } from "preact";
import type { Format } from "../../render/render";
import { renderParts } from "../../render/render";
import { captureTitle, partsOf, type Capture, type PartsVersion } from "../../store/captures";
import { FORMAT_INFO } from "../shared/formats";
import { FormatTabs } from "../shared/FormatTabs";
import { Icon } from "../shared/Icon";
import { COPY_ACCELERATOR } from "../shared/accelerator";
import { KeyCaps } from "../shared/KeyCaps";
import { Preview } from "../shared/Preview";
import { VersionBar } from "../shared/VersionControl";
import { detailMeta, SEVERAL_SELECTED_LINE, type Tag } from "./timeline";

export interface Row {
  capture: Capture;
  title: string;
  time: string;
  snippet: string;
  tags: Tag[];
}

export interface Group {
  label: string;
  rows: Row[];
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

export interface CaptureListProps {
  listRef: Ref<HTMLDivElement>;
  groups: Group[];
  selectedIds: number[];
  /** The row the keyboard is on, announced as the list's active descendant. */
  active: number | undefined;
  onRowClick: (event: MouseEvent, id: number) => void;
}

export function CaptureList({ listRef, groups, selectedIds, active, onRowClick }: CaptureListProps) {
  const onRowMouseDown = (event: MouseEvent) => {
    // Shift extends the selection; it must not also start selecting text.
    if (event.shiftKey) event.preventDefault();
  };
  return (
    <div
      ref={listRef}
      class="capture-list"
      role="listbox"
      aria-label="Captures, newest first"
      aria-multiselectable="true"
      aria-activedescendant={active !== undefined ? `capture-${active}` : undefined}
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

export function DetailPane({
  selected,
  format,
  version,
  os,
  onFormat,
  onVersion,
  onCopy,
  onPin,
  onDelete,
}: DetailProps) {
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
          <VersionBar value={version} onChange={onVersion} report={one?.cleaned?.report} />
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
