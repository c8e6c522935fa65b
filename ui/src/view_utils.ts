// Pure helpers of the page view: titles, fit and zoom arithmetic, point mapping between the
// client and the page's viewport, and the wheel-paging decision. No DOM, no pdf.js.

export const APP_TITLE = "Orvane PDF Redactor";

export const ZOOM_STEP = 1.25;
export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 5;

/** Room kept free around a fitted page inside the viewer (its padding is 28 px a side). */
export const FIT_MARGIN = 60;

/** Pixels of tolerance when deciding that the viewer is scrolled to its top or bottom. */
export const SCROLL_EDGE = 3;

/** The part of a path after its last "\" or "/". */
export function fileNameOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return path.slice(cut + 1);
}

/**
 * An error about a file: the headline and the file it concerns on the first line, the reason (as
 * the back end or pdf.js gave it) on the next, so the user sees which file failed.
 */
export function fileErrorText(headline: string, file: string, reason: string): string {
  return `${headline} ${file}\n${reason}`;
}

/** "report.pdf – Orvane PDF Redactor" (an en dash between blanks). */
export function windowTitleFor(path: string): string {
  return `${fileNameOf(path)} \u2013 ${APP_TITLE}`;
}

/** The scale at which a page of the given size (at scale 1) fits the viewer's inner size. */
export function fitScale(viewerWidth: number, viewerHeight: number, pageWidth: number, pageHeight: number): number {
  const scale = Math.min((viewerWidth - FIT_MARGIN) / pageWidth, (viewerHeight - FIT_MARGIN) / pageHeight);
  // A viewer squeezed below the margins still shows the page, tiny, rather than nothing.
  return Number.isFinite(scale) && scale > 0 ? scale : 0.01;
}

/** The zoom factor after one step in (+1) or out (-1), clamped to the limits. */
export function zoomStep(factor: number, direction: 1 | -1): number {
  const next = direction > 0 ? factor * ZOOM_STEP : factor / ZOOM_STEP;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

/** The effective scale in percent, as the toolbar shows it ("100%" is one CSS pixel per PDF unit). */
export function zoomLabel(fit: number, factor: number): string {
  return `${Math.round(fit * factor * 100)}%`;
}

export function pageLabel(page: number, pageCount: number): string {
  return `${page} / ${pageCount}`;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * A client point in viewport units of the page: subtract the canvas's box corner and scale by
 * the canvas's size in viewport units over its shown size. The factor is 1 unless the canvas is
 * shown at another size than its viewport (CSS scaling); pixel oversampling for dense screens
 * does not enter, as the viewport size, not the pixel count, is the reference.
 */
export function clientToViewport(
  clientX: number,
  clientY: number,
  box: Box,
  viewportWidth: number,
  viewportHeight: number,
): [number, number] {
  const fx = box.width > 0 ? viewportWidth / box.width : 1;
  const fy = box.height > 0 ? viewportHeight / box.height : 1;
  return [(clientX - box.left) * fx, (clientY - box.top) * fy];
}

/** The reverse of `clientToViewport`. */
export function viewportToClient(
  x: number,
  y: number,
  box: Box,
  viewportWidth: number,
  viewportHeight: number,
): [number, number] {
  const fx = viewportWidth > 0 ? box.width / viewportWidth : 1;
  const fy = viewportHeight > 0 ? box.height / viewportHeight : 1;
  return [box.left + x * fx, box.top + y * fy];
}

export interface PdfRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The rectangle spanned by two PDF points: lower-left corner and non-negative extent. */
export function rectFromPoints(p: [number, number], q: [number, number]): PdfRect {
  return {
    x: Math.min(p[0], q[0]),
    y: Math.min(p[1], q[1]),
    width: Math.abs(q[0] - p[0]),
    height: Math.abs(q[1] - p[1]),
  };
}

/** The smallest rectangle holding both. */
export function unionRect(a: PdfRect, b: PdfRect): PdfRect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

/** The area the two rectangles share. */
export function overlapArea(a: PdfRect, b: PdfRect): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

export type WheelTurn = "next" | "previous" | "none";

/** Whether a wheel step over the viewer turns the page (the viewer is at its edge) or scrolls. */
export function wheelTurn(state: {
  deltaY: number;
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
  page: number;
  pageCount: number;
}): WheelTurn {
  const atBottom = state.scrollTop + state.clientHeight >= state.scrollHeight - SCROLL_EDGE;
  const atTop = state.scrollTop <= SCROLL_EDGE;
  if (state.deltaY > 0 && atBottom && state.page < state.pageCount) return "next";
  if (state.deltaY < 0 && atTop && state.page > 1) return "previous";
  return "none";
}
