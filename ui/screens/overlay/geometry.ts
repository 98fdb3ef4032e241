// Selection geometry of the overlay, in CSS pixels of the overlay view.

import type { Rect } from "../../native/bridge";

export interface Point {
  x: number;
  y: number;
}

export interface ViewSize {
  width: number;
  height: number;
}

/** Narrower or lower selections are refused before anything is read. */
export const MIN_SIDE = 8;
export const ARROW_STEP = 16;
export const FINE_STEP = 1;
/** The selection the arrow keys start from when nothing is selected yet. */
export const START_WIDTH = 320;
export const START_HEIGHT = 200;

export function spanRect(start: Point, end: Point): Rect {
  return {
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    w: Math.abs(end.x - start.x),
    h: Math.abs(end.y - start.y),
  };
}

export function isTooSmall(rect: Rect): boolean {
  return rect.w < MIN_SIDE || rect.h < MIN_SIDE;
}

export function centredStart(view: ViewSize): Rect {
  return {
    x: view.width / 2 - START_WIDTH / 2,
    y: view.height / 2 - START_HEIGHT / 2,
    w: START_WIDTH,
    h: START_HEIGHT,
  };
}

export interface ArrowModifiers {
  shift: boolean;
  alt: boolean;
}

const DIRECTIONS: Record<string, Point> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};

/**
 * The selection after an arrow key: a move by 16 px (1 px with Alt), or with Shift a resize by the same step that never
 * goes below the minimum side. Moves are not clamped to the view. Without a selection the centred start rectangle is
 * taken first. Other keys answer null.
 */
export function arrowKeyRect(
  selection: Rect | null,
  key: string,
  modifiers: ArrowModifiers,
  view: ViewSize,
): Rect | null {
  const direction = DIRECTIONS[key];
  if (!direction) return null;
  const from = selection ?? centredStart(view);
  const step = modifiers.alt ? FINE_STEP : ARROW_STEP;
  if (modifiers.shift) {
    return {
      ...from,
      w: direction.x === 0 ? from.w : Math.max(MIN_SIDE, from.w + direction.x * step),
      h: direction.y === 0 ? from.h : Math.max(MIN_SIDE, from.h + direction.y * step),
    };
  }
  return { ...from, x: from.x + direction.x * step, y: from.y + direction.y * step };
}

export const READOUT_GAP = 12;
export const READOUT_ROOM = 40;

/** Where the size readout sits: centred under the selection, or above it when there is no room below. */
export function readoutPlacement(selection: Rect, view: ViewSize): { left: number; top: number; below: boolean } {
  const bottom = selection.y + selection.h;
  const below = bottom + READOUT_ROOM <= view.height;
  return {
    left: selection.x + selection.w / 2,
    top: below ? bottom + READOUT_GAP : selection.y - READOUT_ROOM,
    below,
  };
}

export function sizeText(selection: Rect): string {
  return `${Math.round(selection.w)} × ${Math.round(selection.h)}`;
}

export type OverlayKeyAction = { kind: "close" } | { kind: "read" } | { kind: "select"; rect: Rect };

/** What a key press on the overlay does in a given state; null when it does nothing. */
export function overlayKeyAction(
  state: string,
  key: string,
  modifiers: ArrowModifiers,
  selection: Rect | null,
  view: ViewSize,
): OverlayKeyAction | null {
  if (key === "Escape") return { kind: "close" };
  if (state !== "select") return null;
  if (key === "Enter") return selection ? { kind: "read" } : null;
  const rect = arrowKeyRect(selection, key, modifiers, view);
  return rect ? { kind: "select", rect } : null;
}
