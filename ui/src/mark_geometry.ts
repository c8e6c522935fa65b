// Geometry of the marking tools in canvas space (viewport units, origin top-left, y down): the
// size rule for drawn areas, the delete circle, hover, text-mark groups and the selection band.
// Pure: the tools convert points and rectangles before calling in here.
import type { MarkData, TextMarkData } from "./marks";
import type { PdfRect } from "./view_utils";

export interface CanvasRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A drawn area must exceed this many PDF units in both directions to become a mark. */
export const MIN_AREA_SIZE = 4;

/** The delete circle of a hovered area: radius and offset from the area's top-right corner. */
export const DELETE_RADIUS = 5;

/** A press that moves less than this (CSS pixels, in both axes) is a click, not a selection. */
export const CLICK_SLOP = 5;

/** Line height assumed when no text item lies under the press. */
export const DEFAULT_LINE_HEIGHT = 20;

export function isBigEnough(rect: PdfRect): boolean {
  return rect.width > MIN_AREA_SIZE && rect.height > MIN_AREA_SIZE;
}

export function contains(rect: CanvasRect, point: Point): boolean {
  return point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
}

export function union(rects: readonly CanvasRect[]): CanvasRect | null {
  if (rects.length === 0) return null;
  return rects.reduce((a, b) => ({
    left: Math.min(a.left, b.left),
    top: Math.min(a.top, b.top),
    right: Math.max(a.right, b.right),
    bottom: Math.max(a.bottom, b.bottom),
  }));
}

/** The circle sits inside the area's top-right corner: 5 left of the right edge, 5 below the top. */
export function deleteCircleCentre(rect: CanvasRect): Point {
  return { x: rect.right - DELETE_RADIUS, y: rect.top + DELETE_RADIUS };
}

export function insideDeleteCircle(rect: CanvasRect, point: Point): boolean {
  const centre = deleteCircleCentre(rect);
  return Math.hypot(point.x - centre.x, point.y - centre.y) <= DELETE_RADIUS;
}

/**
 * The hovered area: the list index of the topmost (last) drawn area of `page` whose canvas
 * rectangle holds the point, or -1. Text marks are never hovered.
 */
export function hoveredArea<M extends MarkData>(
  marks: readonly M[],
  page: number,
  point: Point,
  toCanvas: (mark: M) => CanvasRect | null,
): number {
  for (let index = marks.length - 1; index >= 0; index--) {
    const mark = marks[index];
    if (mark.page !== page || mark.kind === "text") continue;
    const rect = toCanvas(mark);
    if (rect && contains(rect, point)) return index;
  }
  return -1;
}

/** The groups of text marks on `page`, in list order of each group's first mark there. */
export function textGroupsOnPage(marks: readonly MarkData[], page: number): { group: number; marks: TextMarkData[] }[] {
  const groups = new Map<number, TextMarkData[]>();
  for (const mark of marks) {
    if (mark.page !== page || mark.kind !== "text") continue;
    const members = groups.get(mark.group);
    if (members) members.push(mark);
    else groups.set(mark.group, [mark]);
  }
  return [...groups].map(([group, members]) => ({ group, marks: members }));
}

/**
 * A text group's "×" button (12 px) sits just outside the outline's top-right corner, so that
 * it covers none of the marked letters: 1 px right of the right edge, its bottom 2 px below the top.
 */
export const TEXT_DELETE_SIZE = 12;
export const TEXT_DELETE_GAP = 1;
export const TEXT_DELETE_OVERLAP = 2;

export function textDeleteButtonAt(outline: CanvasRect): Point {
  return { x: outline.right + TEXT_DELETE_GAP, y: outline.top + TEXT_DELETE_OVERLAP - TEXT_DELETE_SIZE };
}

/** Where the pointer keeps a group's button shown: the outline and the button itself. */
export function textDeleteHoverBox(outline: CanvasRect): CanvasRect {
  const at = textDeleteButtonAt(outline);
  return union([outline, { left: at.x, top: at.y, right: at.x + TEXT_DELETE_SIZE, bottom: at.y + TEXT_DELETE_SIZE }])!;
}

/** Vertical movement beyond which a text drag becomes a band selection: half a line, at least 8. */
export function bandThreshold(lineHeight: number): number {
  return Math.max(8, (lineHeight || DEFAULT_LINE_HEIGHT) / 2);
}

/** Whether a press and a release are far enough apart to make marks. */
export function movedEnough(press: Point, release: Point): boolean {
  return Math.max(Math.abs(release.x - press.x), Math.abs(release.y - press.y)) >= CLICK_SLOP;
}

/** An item box overlaps the band between two y values (either order). */
export function inBand(box: { top: number; bottom: number }, y1: number, y2: number): boolean {
  return box.top <= Math.max(y1, y2) && box.bottom >= Math.min(y1, y2);
}

/**
 * A native selection can reach items far from where the pointer went (the browser extends it in
 * content order); such an item is kept only when it lies within its own height of the band.
 */
export function nearBand(box: { top: number; bottom: number }, y1: number, y2: number): boolean {
  const height = box.bottom - box.top;
  const top = Math.min(y1, y2);
  const bottom = Math.max(y1, y2);
  return !(box.bottom < top - height || box.top > bottom + height);
}

/** Boxes narrower or lower than one pixel make no mark. */
export function usableBox(box: { width: number; height: number }): boolean {
  return box.width >= 1 && box.height >= 1;
}
