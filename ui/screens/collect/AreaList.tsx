// The numbered list of collected areas. Each row moves with its Up and Down buttons, with Alt and the arrow keys
// while the focus is in it, or by dragging it with the pointer; the focus stays with the area it was on.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Part } from "../../structure/tree";
import { Icon } from "../shared/Icon";
import { KeyCaps } from "../shared/KeyCaps";
import { Spinner } from "../shared/Spinner";
import { areaSnippet, dropIndex, rowMoveStep, type Area, type AreaSnippet } from "./collect";

// A press that moves less than this is a click, not a drag.
const DRAG_THRESHOLD_PX = 4;

const snippets = new WeakMap<Part, AreaSnippet>();

function snippetOf(part: Part): AreaSnippet {
  let snippet = snippets.get(part);
  if (!snippet) {
    snippet = areaSnippet(part);
    snippets.set(part, snippet);
  }
  return snippet;
}

type Control = "up" | "down" | "remove";

interface Drag {
  from: number;
  pointerId: number;
  startY: number;
  /** The rows' vertical middles when the press began. */
  middles: number[];
  /** How far the other rows step aside: the dragged row's height and the gap after it. */
  spacing: number;
  dy: number;
  moving: boolean;
}

export interface AreaListProps {
  areas: readonly Area[];
  onMove: (from: number, to: number) => void;
  onRemove: (index: number) => void;
  onAdd: () => void;
  shortcut: string | null;
  os: string | undefined;
}

function dropOf(drag: Drag): number {
  return dropIndex(drag.middles, drag.from, drag.middles[drag.from] + drag.dy);
}

/** How far row `index` is drawn from its place while a row is dragged. */
function offsetOf(drag: Drag | null, index: number): number {
  if (!drag?.moving) return 0;
  if (index === drag.from) return drag.dy;
  const to = dropOf(drag);
  if (drag.from < to && index > drag.from && index <= to) return -drag.spacing;
  if (to < drag.from && index >= to && index < drag.from) return drag.spacing;
  return 0;
}

function listClass(drag: Drag | null, settling: boolean): string {
  if (drag?.moving) return "collect-list is-sorting";
  return settling ? "collect-list is-settling" : "collect-list";
}

export function AreaList({ areas, onMove, onRemove, onAdd, shortcut, os }: AreaListProps) {
  const list = useRef<HTMLOListElement>(null);
  const emptyButton = useRef<HTMLButtonElement>(null);
  const [drag, setDragState] = useState<Drag | null>(null);
  // Pointer events can come faster than the list redraws (a busy machine); the handlers read the latest drag from
  // here, not from the last drawn state, so a release right after a move still drops the row.
  const current = useRef<Drag | null>(null);
  // A dropped row's offsets are dropped together with the new order; were that change animated, the rows would start
  // from their old place plus the offset and slide in from the wrong side. The list settles without transitions.
  const [settling, setSettling] = useState(false);
  const setDrag = (next: Drag | null) => {
    current.current = next;
    setDragState(next);
  };
  // Where the focus goes once the list has been drawn again after a move or a removal.
  const focusAfter = useRef<(() => void) | null>(null);

  useLayoutEffect(() => {
    if (!settling) return;
    // Styles are computed while transitions are off, so turning them back on animates nothing.
    void list.current?.offsetHeight;
    const frame = requestAnimationFrame(() => setSettling(false));
    return () => cancelAnimationFrame(frame);
  }, [settling]);

  useLayoutEffect(() => {
    focusAfter.current?.();
    focusAfter.current = null;
  }, [areas]);

  const rows = () => [...(list.current?.querySelectorAll<HTMLElement>(":scope > li") ?? [])];

  const focusIn = (row: Element | undefined, wanted: Control) => {
    // A move button that the move has disabled (the area reached an end) hands the focus to the other one.
    const order: Control[] =
      wanted === "remove" ? ["remove"] : wanted === "up" ? ["up", "down", "remove"] : ["down", "up", "remove"];
    for (const control of order) {
      const button = row?.querySelector<HTMLButtonElement>(`[data-control="${control}"]`);
      if (button && !button.disabled) {
        button.focus();
        return;
      }
    }
  };

  const moveBy = (index: number, step: -1 | 1, control: Control) => {
    const to = index + step;
    if (to < 0 || to >= areas.length) return;
    const { key } = areas[index];
    focusAfter.current = () => focusIn(list.current?.querySelector(`[data-area-key="${key}"]`) ?? undefined, control);
    onMove(index, to);
  };

  const remove = (index: number) => {
    focusAfter.current = () => {
      const left = rows();
      if (left.length === 0) emptyButton.current?.focus();
      else focusIn(left[Math.min(index, left.length - 1)], "remove");
    };
    onRemove(index);
  };

  const onPointerDown = (event: PointerEvent, index: number) => {
    if (event.button !== 0 || (event.target as Element).closest("button")) return;
    const rects = rows().map((row) => row.getBoundingClientRect());
    const gap = rects.length > 1 ? rects[1].top - rects[0].bottom : 0;
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    setDrag({
      from: index,
      pointerId: event.pointerId,
      startY: event.clientY,
      middles: rects.map((rect) => rect.top + rect.height / 2),
      spacing: rects[index].height + gap,
      dy: 0,
      moving: false,
    });
  };

  const onPointerMove = (event: PointerEvent) => {
    const drag = current.current;
    if (!drag || event.pointerId !== drag.pointerId) return;
    const dy = event.clientY - drag.startY;
    if (!drag.moving && Math.abs(dy) < DRAG_THRESHOLD_PX) return;
    setDrag({ ...drag, dy, moving: true });
  };

  const onPointerUp = (event: PointerEvent) => {
    const drag = current.current;
    if (!drag || event.pointerId !== drag.pointerId) return;
    setDrag(null);
    const dy = event.clientY - drag.startY;
    if (!drag.moving && Math.abs(dy) < DRAG_THRESHOLD_PX) return;
    setSettling(true);
    const to = dropOf({ ...drag, dy });
    if (to !== drag.from) onMove(drag.from, to);
  };

  if (areas.length === 0) {
    return (
      <div class="collect-empty">
        <span class="collect-ring" aria-hidden="true">
          <Icon name="plus" size={20} />
        </span>
        <p>
          <button ref={emptyButton} type="button" class="link-button" onClick={onAdd}>
            Add the first area
          </button>
          {shortcut && (
            <>
              , or press <KeyCaps accelerator={shortcut} os={os} />
            </>
          )}
          .
        </p>
      </div>
    );
  }

  return (
    <ol ref={list} class={listClass(drag, settling)} aria-label="Collected areas">
      {areas.map((area, index) => {
        const n = index + 1;
        const { title, rest } = snippetOf(area.part);
        const offset = offsetOf(drag, index);
        const dragged = drag?.moving && drag.from === index;
        return (
          <li
            key={area.key}
            data-area-key={area.key}
            class={dragged ? "collect-area is-dragged" : "collect-area"}
            aria-busy={area.refining ? "true" : undefined}
            style={offset !== 0 ? { transform: `translateY(${offset}px)` } : undefined}
            onPointerDown={(event) => onPointerDown(event, index)}
            onPointerMove={onPointerMove}
            onPointerUp={onPointerUp}
            onPointerCancel={() => setDrag(null)}
            onKeyDown={(event) => {
              const step = rowMoveStep(event);
              if (step === null) return;
              event.preventDefault();
              const control = (document.activeElement as HTMLElement | null)?.dataset.control as Control | undefined;
              moveBy(index, step, control ?? (step < 0 ? "up" : "down"));
            }}
          >
            <span class="area-number">{n}</span>
            <p class="area-snippet">
              <strong>{title}</strong> {rest}
            </p>
            {area.refining && (
              <span class="area-refining" title="Refining">
                <Spinner />
              </span>
            )}
            <div class="area-actions">
              <button
                type="button"
                class="icon-button"
                data-control="up"
                aria-label={`Move area ${n} up`}
                title="Move up"
                disabled={index === 0}
                onClick={() => moveBy(index, -1, "up")}
              >
                <Icon name="up" />
              </button>
              <button
                type="button"
                class="icon-button"
                data-control="down"
                aria-label={`Move area ${n} down`}
                title="Move down"
                disabled={index === areas.length - 1}
                onClick={() => moveBy(index, 1, "down")}
              >
                <Icon name="down" />
              </button>
              <button
                type="button"
                class="icon-button"
                data-control="remove"
                aria-label={`Remove area ${n}`}
                title="Remove"
                onClick={() => remove(index)}
              >
                <Icon name="close" />
              </button>
            </div>
          </li>
        );
      })}
    </ol>
  );
}
