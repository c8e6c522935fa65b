// The drawing tool: in draw mode a press on the overlay starts a rectangle that becomes an area
// mark when it is released (or leaves the canvas) big enough. In either mode it follows the drawn
// area under the pointer, whose delete circle the overlay shows; a press inside that circle
// deletes the area. Changes to the list are handed to the host.
import type { Mode } from "./events";
import { hoveredArea, insideDeleteCircle, isBigEnough, type Point } from "./mark_geometry";
import type { AreaMarkData, Mark, MarkId, MarksList } from "./marks";
import type { PageCoords } from "./page_coords";
import { rectFromPoints, type PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

export interface DrawToolElements {
  overlayCanvas: HTMLCanvasElement;
  /** The delete controls above the canvas: moving onto one is not leaving the page. */
  controls: readonly HTMLElement[];
}

export interface DrawToolHost {
  mode(): Mode;
  /** The drawing or the hover changed: the overlay is painted again. */
  repaint(): void;
  addArea(mark: AreaMarkData): void;
  deleteArea(id: MarkId): void;
}

export class DrawTool {
  /** The drawn area under the pointer, or null. */
  #hovered: MarkId | null = null;
  /** Start and current point in user space; null when not drawing. */
  #drawStart: [number, number] | null = null;
  #drawCurrent: [number, number] | null = null;

  constructor(
    private readonly el: DrawToolElements,
    private readonly viewer: Pick<PdfViewer, "viewport" | "currentPage" | "clientToPdf">,
    private readonly marks: Pick<MarksList, "all" | "byId">,
    private readonly coords: PageCoords,
    private readonly host: DrawToolHost,
  ) {
    const overlay = el.overlayCanvas;
    overlay.addEventListener("mousedown", (event) => this.#onPress(event));
    overlay.addEventListener("mousemove", (event) => this.#onMove(event));
    overlay.addEventListener("mouseup", (event) => this.#finish(event));
    overlay.addEventListener("mouseleave", (event) => this.#onLeave(event));
  }

  get drawing(): boolean {
    return this.#drawStart !== null;
  }

  /** The rectangle being drawn, in user space; null when not drawing. */
  get drawingRect(): PdfRect | null {
    return this.#drawStart && this.#drawCurrent ? rectFromPoints(this.#drawStart, this.#drawCurrent) : null;
  }

  /**
   * The hovered area if it is still in the list and on `page`; otherwise the hover is dropped, so
   * that an area of another page, or one deleted meanwhile, puts no circle here.
   */
  hoveredOn(page: number): Mark | null {
    const mark = this.#hovered !== null ? this.marks.byId(this.#hovered) : undefined;
    if (mark?.page === page) return mark;
    this.#hovered = null;
    return null;
  }

  /** The pointer moved over the page (canvas units): the area under it is hovered. */
  hover(point: Point): void {
    const all = this.marks.all;
    const index = hoveredArea(all, this.viewer.currentPage, point, (mark) => this.coords.canvasRect(mark));
    const mark = index >= 0 ? all[index] : null;
    this.#setHovered(mark?.id ?? null);
    if (this.host.mode() === "draw") {
      const rect = mark ? this.coords.canvasRect(mark) : null;
      this.el.overlayCanvas.style.cursor = rect && insideDeleteCircle(rect, point) ? "pointer" : "";
    }
  }

  /** The pointer left the page. */
  unhover(): void {
    this.#setHovered(null);
  }

  /** Forgets the hovered area without painting (the list changed; a paint follows). */
  forgetHover(): void {
    this.#hovered = null;
  }

  /** Escape: the rectangle being drawn is dropped without a mark. */
  cancel(): void {
    if (!this.drawing) return;
    this.#drawStart = this.#drawCurrent = null;
    this.host.repaint();
  }

  /** Another mode: no drawing, the default cursor. */
  modeChanged(): void {
    this.#drawStart = this.#drawCurrent = null;
    this.el.overlayCanvas.style.cursor = "";
  }

  /** A new page or document: no hover, no drawing. */
  reset(): void {
    this.#hovered = null;
    this.#drawStart = this.#drawCurrent = null;
  }

  #onPress(event: MouseEvent): void {
    if (event.button !== 0 || this.host.mode() !== "draw" || !this.viewer.viewport) return;
    event.preventDefault();
    const point = this.coords.canvasPoint(event);
    const hovered = this.#hovered !== null ? this.marks.byId(this.#hovered) : undefined;
    const hoveredRect = hovered ? this.coords.canvasRect(hovered) : null;
    if (hovered && point && hoveredRect && insideDeleteCircle(hoveredRect, point)) {
      this.#hovered = null;
      this.host.deleteArea(hovered.id);
      return;
    }
    const start = this.viewer.clientToPdf(event.clientX, event.clientY);
    if (!start) return;
    this.#drawStart = start;
    this.#drawCurrent = start;
    // The delete controls would sit in the drawing's way (the paint hides them); hover resumes
    // when drawing ends.
    this.#hovered = null;
    this.host.repaint();
  }

  #onMove(event: MouseEvent): void {
    if (!this.drawing) return;
    this.#drawCurrent = this.viewer.clientToPdf(event.clientX, event.clientY) ?? this.#drawCurrent;
    this.host.repaint();
  }

  /** Release or leaving the canvas: the rectangle up to the pointer becomes a mark if big enough. */
  #finish(event: { clientX: number; clientY: number }): void {
    const start = this.#drawStart;
    if (!start) return;
    const end = this.viewer.clientToPdf(event.clientX, event.clientY) ?? this.#drawCurrent ?? start;
    this.#drawStart = this.#drawCurrent = null;
    const rect = rectFromPoints(start, end);
    if (isBigEnough(rect)) {
      this.host.addArea({ kind: "area", page: this.viewer.currentPage, ...rect });
    } else {
      this.host.repaint();
    }
  }

  #onLeave(event: MouseEvent): void {
    const canvas = this.el.overlayCanvas;
    if (this.drawing) {
      // The pointer is reported a little past the edge it crossed; the rectangle ends on the edge.
      const box = canvas.getBoundingClientRect();
      const clientX = Math.min(Math.max(event.clientX, box.left), box.right);
      const clientY = Math.min(Math.max(event.clientY, box.top), box.bottom);
      this.#finish({ clientX, clientY });
    } else {
      // Moving onto a delete control above the canvas is not leaving the page.
      const to = event.relatedTarget;
      if (to instanceof Node && this.el.controls.some((control) => control.contains(to))) return;
    }
    canvas.style.cursor = "";
    this.#setHovered(null);
  }

  #setHovered(id: MarkId | null): void {
    if (id === this.#hovered) return;
    this.#hovered = id;
    this.host.repaint();
  }
}
