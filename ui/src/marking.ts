// The marking tools: drawing areas on the overlay, selecting text in the text layer (within a
// line with the browser's own selection, across lines by band), double-click and select-all,
// deleting single marks, undo, clear all, and drawing the marks over the page.
import { errorText } from "./bridge";
import type { EventBus, Mode } from "./events";
import {
  bandThreshold,
  DEFAULT_LINE_HEIGHT,
  DELETE_RADIUS,
  deleteCircleCentre,
  hoveredArea,
  inBand,
  insideDeleteCircle,
  isBigEnough,
  movedEnough,
  nearBand,
  textDeleteButtonAt,
  textDeleteHoverBox,
  textGroupsOnPage,
  union,
  usableBox,
  type CanvasRect,
  type Point,
} from "./mark_geometry";
import type { MarkId, MarksList, TextMarkData } from "./marks";
import { mergeRunsIntoLines, validRuns } from "./select_all";
import { rectFromPoints, type PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

export interface MarkingElements {
  pageWrap: HTMLElement;
  textLayer: HTMLElement;
  overlayCanvas: HTMLCanvasElement;
  /** Holds the "×" buttons of text-mark groups. */
  textDeleteButtons: HTMLElement;
  /** The click target over a hovered area's delete circle. */
  deleteHotspot: HTMLElement;
}

type Invoke = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;

const STYLES = {
  area: { fill: "rgba(160, 0, 0, 0.38)", stroke: "#7a0000", width: 1.5, dash: [] as number[] },
  text: { fill: "rgba(210, 60, 30, 0.28)", stroke: "rgba(180, 40, 10, 0.65)", width: 1, dash: [] as number[] },
  drawing: { fill: "rgba(180, 0, 0, 0.12)", stroke: "#dd0000", width: 2, dash: [7, 4] },
};
const DELETE_FILL = "#cc2200";
/** Half the cross inside the delete circle, as a share of the radius. */
const CROSS = 0.42;
/** The class of band-highlighted text items; the same colour as the native selection. */
const BAND_CLASS = "pdf-sel";

interface ClientBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

const round1 = (value: number) => Math.round(value * 10) / 10;

export class MarkingTools {
  #mode: Mode = "select";
  /** The drawn area under the pointer, or null. */
  #hovered: MarkId | null = null;
  /** Drawing: start and current point in user space; null when not drawing. */
  #drawStart: [number, number] | null = null;
  #drawCurrent: [number, number] | null = null;
  /** Text selection: press point (client), flags and the band threshold (CSS pixels). */
  #press: Point | null = null;
  #pressing = false;
  #band = false;
  #threshold = DEFAULT_LINE_HEIGHT / 2;
  #highlighted: HTMLElement[] = [];
  /** The pointer over the page in canvas units, for the text-mark buttons; null outside. */
  #pointer: Point | null = null;
  #textButtons: { button: HTMLElement; outline: CanvasRect }[] = [];

  constructor(
    private readonly el: MarkingElements,
    private readonly bus: EventBus,
    private readonly viewer: PdfViewer,
    private readonly marks: MarksList,
    private readonly invoke: Invoke,
  ) {
    const overlay = el.overlayCanvas;
    overlay.addEventListener("mousedown", (event) => this.#onDrawPress(event));
    overlay.addEventListener("mousemove", (event) => this.#onDrawMove(event));
    overlay.addEventListener("mouseup", (event) => this.#finishDrawing(event));
    overlay.addEventListener("mouseleave", (event) => this.#onOverlayLeave(event));

    el.pageWrap.addEventListener("mousemove", (event) => this.#onPageMove(event));
    el.pageWrap.addEventListener("mouseleave", () => this.#onPageLeave());

    el.textLayer.addEventListener("mousedown", (event) => this.#onTextPress(event));
    el.textLayer.addEventListener("dblclick", (event) => this.#onDoubleClick(event));
    const doc = el.textLayer.ownerDocument;
    doc.addEventListener("mousemove", (event) => this.#onTextDrag(event));
    doc.addEventListener("mouseup", (event) => this.#onTextRelease(event));

    const hotspot = el.deleteHotspot;
    // Neither a selection nor a drawing may start under a delete control.
    hotspot.addEventListener("mousedown", (event) => {
      event.stopPropagation();
      event.preventDefault();
    });
    hotspot.addEventListener("click", (event) => {
      event.stopPropagation();
      const id = Number(hotspot.dataset.markId);
      if (Number.isInteger(id)) this.#deleteArea(id);
    });

    bus.on("modechanged", ({ mode }) => this.#setMode(mode));
    bus.on("pagechanged", () => this.#reset());
    bus.on("documentloaded", () => this.#reset());
    bus.on("pagerendered", () => this.redraw());
  }

  get mode(): Mode {
    return this.#mode;
  }

  get drawing(): boolean {
    return this.#drawStart !== null;
  }

  /** Escape: the rectangle being drawn is dropped without a mark. */
  cancelDrawing(): void {
    if (!this.drawing) return;
    this.#drawStart = this.#drawCurrent = null;
    this.redraw();
  }

  // --- drawing --------------------------------------------------------------------------------

  #onDrawPress(event: MouseEvent): void {
    if (event.button !== 0 || this.#mode !== "draw" || !this.viewer.viewport) return;
    event.preventDefault();
    const point = this.#canvasPoint(event);
    const hovered = this.#hovered;
    const hoveredRect = hovered !== null ? this.#canvasRectOf(hovered) : null;
    if (point && hoveredRect && insideDeleteCircle(hoveredRect, point)) {
      this.#deleteArea(hovered!);
      return;
    }
    const start = this.viewer.clientToPdf(event.clientX, event.clientY);
    if (!start) return;
    this.#drawStart = start;
    this.#drawCurrent = start;
    // The delete controls would sit in the drawing's way; hover resumes when drawing ends.
    this.#hovered = null;
    this.#hideTextButtons();
    this.redraw();
  }

  #onDrawMove(event: MouseEvent): void {
    if (!this.drawing) return;
    this.#drawCurrent = this.viewer.clientToPdf(event.clientX, event.clientY) ?? this.#drawCurrent;
    this.redraw();
  }

  /** Release or leaving the canvas: the rectangle up to the pointer becomes a mark if big enough. */
  #finishDrawing(event: { clientX: number; clientY: number }): void {
    const start = this.#drawStart;
    if (!start) return;
    const end = this.viewer.clientToPdf(event.clientX, event.clientY) ?? this.#drawCurrent ?? start;
    this.#drawStart = this.#drawCurrent = null;
    const rect = rectFromPoints(start, end);
    if (isBigEnough(rect)) {
      this.marks.add({ kind: "area", page: this.viewer.currentPage, ...rect });
      this.#changed();
    } else {
      this.redraw();
    }
  }

  #onOverlayLeave(event: MouseEvent): void {
    if (this.drawing) {
      // The pointer is reported a little past the edge it crossed; the rectangle ends on the edge.
      const box = this.el.overlayCanvas.getBoundingClientRect();
      const clientX = Math.min(Math.max(event.clientX, box.left), box.right);
      const clientY = Math.min(Math.max(event.clientY, box.top), box.bottom);
      this.#finishDrawing({ clientX, clientY });
    } else {
      // Moving onto a delete control above the canvas is not leaving the page.
      const to = event.relatedTarget;
      if (to instanceof Node && this.#isControl(to)) return;
    }
    this.el.overlayCanvas.style.cursor = "";
    this.#setHovered(null);
  }

  // --- hover and the delete controls ------------------------------------------------------------

  #onPageMove(event: MouseEvent): void {
    if (this.drawing) return;
    const point = this.#canvasPoint(event);
    this.#pointer = point;
    if (!point) return;
    const all = this.marks.all;
    const index = hoveredArea(all, this.viewer.currentPage, point, (mark) => this.#canvasRect(mark));
    const id = index >= 0 ? all[index].id : null;
    this.#setHovered(id);
    if (this.#mode === "draw") {
      const rect = id !== null ? this.#canvasRectOf(id) : null;
      this.el.overlayCanvas.style.cursor = rect && insideDeleteCircle(rect, point) ? "pointer" : "";
    }
    this.#showTextButtons();
  }

  #onPageLeave(): void {
    this.#pointer = null;
    this.#setHovered(null);
    this.#hideTextButtons();
  }

  #setHovered(id: MarkId | null): void {
    if (id === this.#hovered) return;
    this.#hovered = id;
    this.redraw();
  }

  #isControl(node: Node): boolean {
    return this.el.deleteHotspot.contains(node) || this.el.textDeleteButtons.contains(node);
  }

  #deleteArea(id: MarkId): void {
    this.marks.remove(id);
    this.#hovered = null;
    this.#changed();
  }

  #showTextButtons(): void {
    const point = this.#pointer;
    for (const { button, outline } of this.#textButtons) {
      button.hidden = !point || this.drawing || !(
        point.x >= outline.left && point.x <= outline.right && point.y >= outline.top && point.y <= outline.bottom
      );
    }
  }

  #hideTextButtons(): void {
    for (const { button } of this.#textButtons) button.hidden = true;
  }

  // --- text selection --------------------------------------------------------------------------

  #textItems(): HTMLElement[] {
    return [...this.el.textLayer.children].filter((child): child is HTMLElement => child.tagName === "SPAN");
  }

  #itemAt(x: number, y: number, fallback: EventTarget | null): HTMLElement | null {
    const doc = this.el.textLayer.ownerDocument;
    const caret = doc.caretRangeFromPoint?.(x, y);
    const node = caret?.startContainer ?? (fallback instanceof Node ? fallback : null);
    const element = node instanceof Element ? node : node?.parentElement;
    const span = element?.closest("span");
    // Only the layer's own spans are text items.
    let item: Element | null | undefined = span;
    while (item && item.parentElement !== this.el.textLayer) item = item.parentElement;
    return item instanceof HTMLElement && item.tagName === "SPAN" ? item : null;
  }

  #onTextPress(event: MouseEvent): void {
    if (event.button !== 0 || this.#mode !== "select") return;
    if (event.detail >= 2) {
      // The second press of a double click: the double-click rule makes the mark.
      this.#clearHighlight();
      this.#pressing = false;
      this.#band = false;
      return;
    }
    const item = this.#itemAt(event.clientX, event.clientY, event.target);
    const height = item?.getBoundingClientRect().height ?? 0;
    this.#threshold = bandThreshold(height > 0 ? height : DEFAULT_LINE_HEIGHT);
    this.#clearSelection();
    this.#press = { x: event.clientX, y: event.clientY };
    this.#pressing = true;
    this.#band = false;
    this.#clearHighlight();
    this.el.textLayer.classList.remove("band");
  }

  #onTextDrag(event: MouseEvent): void {
    if (!this.#pressing || !this.#press || (event.buttons & 1) === 0 || this.#mode !== "select") return;
    const dy = Math.abs(event.clientY - this.#press.y);
    if (!this.#band) {
      if (dy <= this.#threshold) return;
      this.#band = true;
      // From here on whole items are taken; the browser's selection would only confuse the picture.
      this.el.textLayer.classList.add("band");
    }
    this.#clearSelection();
    this.#highlightBand(event.clientY);
  }

  #highlightBand(y: number): void {
    this.#clearHighlight();
    if (!this.#press) return;
    for (const item of this.#textItems()) {
      if (inBand(item.getBoundingClientRect(), this.#press.y, y)) {
        item.classList.add(BAND_CLASS);
        this.#highlighted.push(item);
      }
    }
  }

  #clearHighlight(): void {
    for (const item of this.#highlighted) item.classList.remove(BAND_CLASS);
    this.#highlighted = [];
  }

  #clearSelection(): void {
    this.el.textLayer.ownerDocument.getSelection()?.removeAllRanges();
  }

  #onTextRelease(event: MouseEvent): void {
    if (!this.#pressing) return;
    this.#pressing = false;
    const press = this.#press;
    const band = this.#band;
    this.#band = false;
    this.el.textLayer.classList.remove("band");
    const release = { x: event.clientX, y: event.clientY };
    if (!press || !movedEnough(press, release) || this.#mode !== "select") {
      this.#clearHighlight();
      this.#clearSelection();
      return;
    }
    const group = this.marks.nextGroup();
    const made: TextMarkData[] = [];
    if (band) {
      this.#highlightBand(release.y);
      for (const item of this.#highlighted) {
        const mark = this.#textMark(item.textContent ?? "", item.getBoundingClientRect(), group);
        if (mark) made.push(mark);
      }
      this.#clearHighlight();
      this.#clearSelection();
    } else {
      made.push(...this.#marksFromSelection(press.y, release.y, group));
      this.#clearSelection();
    }
    this.#created(made, "[marks created]");
  }

  /** One mark per text item that the native selection touches, cut to the selected characters. */
  #marksFromSelection(y1: number, y2: number, group: number): TextMarkData[] {
    const selection = this.el.textLayer.ownerDocument.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return [];
    const range = selection.getRangeAt(0);
    const made: TextMarkData[] = [];
    for (const item of this.#textItems()) {
      if (!range.intersectsNode(item)) continue;
      if (!nearBand(item.getBoundingClientRect(), y1, y2)) continue;
      const part = item.ownerDocument.createRange();
      part.selectNodeContents(item);
      if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
      if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
      trimRange(part);
      const mark = this.#textMark(part.toString(), part.getBoundingClientRect(), group);
      if (mark) made.push(mark);
    }
    return made;
  }

  #onDoubleClick(event: MouseEvent): void {
    if (this.#mode !== "select") return;
    let text = "";
    let box: ClientBox | null = null;
    const selection = this.el.textLayer.ownerDocument.getSelection();
    if (selection && selection.rangeCount > 0 && !selection.isCollapsed) {
      const range = selection.getRangeAt(0).cloneRange();
      trimRange(range);
      const rect = range.getBoundingClientRect();
      if (range.toString().trim() && usableBox(rect)) {
        text = range.toString();
        box = rect;
      }
    }
    if (!box) {
      const item = this.#itemAt(event.clientX, event.clientY, event.target);
      if (item) {
        text = item.textContent ?? "";
        box = item.getBoundingClientRect();
      }
    }
    this.#clearSelection();
    if (!box || !text.trim() || !usableBox(box)) return;
    const mark = this.#textMark(text, box, this.marks.nextGroup());
    if (!mark) return;
    this.marks.add(mark);
    console.log("[dblclick mark]", mark.textToBlank);
    this.#changed();
  }

  /** A text mark from an item's text and client box; null when the text is blank or the box too small. */
  #textMark(text: string, box: ClientBox, group: number): TextMarkData | null {
    const trimmed = text.trim();
    if (!trimmed || !usableBox(box)) return null;
    const rect = this.#clientBoxToPdf(box);
    if (!rect) return null;
    return { kind: "text", group, textToBlank: trimmed, page: this.viewer.currentPage, ...rect };
  }

  #created(made: TextMarkData[], label: string): void {
    if (made.length === 0) return;
    this.marks.add(...made);
    console.log(
      label,
      made.map((m) => ({
        text: m.textToBlank,
        x: round1(m.x),
        y: round1(m.y),
        width: round1(m.width),
        height: round1(m.height),
      })),
    );
    this.#changed();
  }

  // --- select-all ------------------------------------------------------------------------------

  /**
   * Marks all text of the current page: one mark per line from the back end's text runs, or,
   * when it has none or fails, one per text item of the layer. The marks belong to the page
   * that was asked for, even if the user moved on while the back end worked.
   */
  async selectAll(): Promise<void> {
    const document = this.viewer.document;
    const path = this.viewer.filePath;
    if (!document || !path || this.#mode !== "select") return;
    const page = this.viewer.currentPage;
    const group = this.marks.nextGroup();
    let runs: PdfRect[] = [];
    try {
      runs = validRuns(await this.invoke("get_ctrl_a_marks", { filePath: path, page }));
    } catch (error) {
      console.warn("[ctrl+a] backend scan failed, falling back to spans:", errorText(error));
    }
    // An answer about a document that has since been replaced belongs to nothing on screen.
    if (this.viewer.document !== document) return;
    const made: TextMarkData[] = [];
    if (runs.length > 0) {
      const lines = mergeRunsIntoLines(runs);
      for (const line of lines) made.push({ kind: "text", group, textToBlank: "", page, ...line });
      console.log("[ctrl+a] backend:", runs.length, "operators \u2192", lines.length, "lines");
    } else if (this.viewer.currentPage === page) {
      for (const item of this.#textItems()) {
        const mark = this.#textMark(item.textContent ?? "", item.getBoundingClientRect(), group);
        if (mark) made.push(mark);
      }
      console.log("[ctrl+a] fallback spans:", made.length);
    }
    if (made.length === 0) return;
    this.marks.add(...made);
    this.#changed();
  }

  // --- drawing the overlay -----------------------------------------------------------------------

  /** Paints the current page's marks, the rectangle being drawn and the delete controls. */
  redraw(): void {
    const canvas = this.el.overlayCanvas;
    const context = this.viewer.overlayContext();
    if (context) {
      context.save();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.restore();
    }
    const page = this.viewer.currentPage;
    if (context && this.viewer.viewport) {
      for (const mark of this.marks.all) {
        if (mark.page !== page) continue;
        const rect = this.#canvasRect(mark);
        if (rect) paintRect(context, rect, STYLES[mark.kind]);
      }
      if (this.#drawStart && this.#drawCurrent) {
        const rect = this.#canvasRect(rectFromPoints(this.#drawStart, this.#drawCurrent));
        if (rect) paintRect(context, rect, STYLES.drawing);
      }
    }
    // A render clears the hover of an area that is gone or on another page: no circle for it here.
    if (this.#hovered !== null && this.marks.byId(this.#hovered)?.page !== page) this.#hovered = null;
    const hoveredRect = this.#hovered !== null ? this.#canvasRectOf(this.#hovered) : null;
    if (context && hoveredRect) paintDeleteCircle(context, hoveredRect);
    this.#placeHotspot(hoveredRect);
    this.#buildTextButtons();
  }

  #placeHotspot(rect: CanvasRect | null): void {
    const hotspot = this.el.deleteHotspot;
    const centre = rect ? deleteCircleCentre(rect) : null;
    const box = centre
      ? this.#canvasToLocal({
          left: centre.x - DELETE_RADIUS,
          top: centre.y - DELETE_RADIUS,
          right: centre.x + DELETE_RADIUS,
          bottom: centre.y + DELETE_RADIUS,
        })
      : null;
    if (!box) {
      hotspot.hidden = true;
      delete hotspot.dataset.markId;
      return;
    }
    Object.assign(hotspot.style, {
      left: `${box.left}px`,
      top: `${box.top}px`,
      width: `${box.right - box.left}px`,
      height: `${box.bottom - box.top}px`,
    });
    hotspot.dataset.markId = String(this.#hovered);
    hotspot.hidden = false;
  }

  #buildTextButtons(): void {
    const container = this.el.textDeleteButtons;
    container.replaceChildren();
    this.#textButtons = [];
    if (!this.viewer.viewport) return;
    for (const { group, marks } of textGroupsOnPage(this.marks.all, this.viewer.currentPage)) {
      const outline = union(marks.map((mark) => this.#canvasRect(mark)).filter((r): r is CanvasRect => r !== null));
      if (!outline) continue;
      const at = textDeleteButtonAt(outline);
      const local = this.#canvasToLocal({ left: at.x, top: at.y, right: at.x, bottom: at.y });
      if (!local) continue;
      const button = container.ownerDocument.createElement("button");
      button.type = "button";
      button.className = "text-del-btn";
      button.textContent = "\u00d7";
      button.title = "Remove this selection";
      button.dataset.group = String(group);
      button.style.left = `${local.left}px`;
      button.style.top = `${local.top}px`;
      button.hidden = true;
      button.addEventListener("mousedown", (event) => {
        event.stopPropagation();
        event.preventDefault();
      });
      button.addEventListener("click", (event) => {
        event.stopPropagation();
        this.marks.removeGroup(group);
        this.#hovered = null;
        this.#changed();
      });
      container.append(button);
      this.#textButtons.push({ button, outline: textDeleteHoverBox(outline) });
    }
    this.#showTextButtons();
  }

  // --- coordinates -------------------------------------------------------------------------------

  #canvasPoint(event: MouseEvent): Point | null {
    const pdf = this.viewer.clientToPdf(event.clientX, event.clientY);
    const canvas = pdf ? this.viewer.pdfToCanvas(pdf[0], pdf[1]) : null;
    return canvas ? { x: canvas[0], y: canvas[1] } : null;
  }

  /** A stored rectangle on the canvas: its two corners converted, spanning their extremes. */
  #canvasRect(mark: PdfRect): CanvasRect | null {
    const a = this.viewer.pdfToCanvas(mark.x, mark.y);
    const b = this.viewer.pdfToCanvas(mark.x + mark.width, mark.y + mark.height);
    if (!a || !b) return null;
    return {
      left: Math.min(a[0], b[0]),
      top: Math.min(a[1], b[1]),
      right: Math.max(a[0], b[0]),
      bottom: Math.max(a[1], b[1]),
    };
  }

  #canvasRectOf(id: MarkId): CanvasRect | null {
    const mark = this.marks.byId(id);
    return mark ? this.#canvasRect(mark) : null;
  }

  /** A canvas rectangle in CSS pixels from the top-left corner of the page box. */
  #canvasToLocal(rect: CanvasRect): CanvasRect | null {
    const v = this.viewer;
    const a = v.canvasToPdf(rect.left, rect.top);
    const b = v.canvasToPdf(rect.right, rect.bottom);
    const ca = a ? v.pdfToClient(a[0], a[1]) : null;
    const cb = b ? v.pdfToClient(b[0], b[1]) : null;
    if (!ca || !cb) return null;
    const origin = this.el.pageWrap.getBoundingClientRect();
    return {
      left: Math.min(ca[0], cb[0]) - origin.left,
      top: Math.min(ca[1], cb[1]) - origin.top,
      right: Math.max(ca[0], cb[0]) - origin.left,
      bottom: Math.max(ca[1], cb[1]) - origin.top,
    };
  }

  /** A client box in user space by its top-left and bottom-right corners. */
  #clientBoxToPdf(box: ClientBox): PdfRect | null {
    const p = this.viewer.clientToPdf(box.left, box.top);
    const q = this.viewer.clientToPdf(box.right, box.bottom);
    return p && q ? rectFromPoints(p, q) : null;
  }

  // --- state -------------------------------------------------------------------------------------

  #setMode(mode: Mode): void {
    this.#mode = mode;
    this.#drawStart = this.#drawCurrent = null;
    this.el.overlayCanvas.style.cursor = "";
    this.redraw();
  }

  /** A new page or document: no hover, no drawing, no selection in progress. */
  #reset(): void {
    this.#hovered = null;
    this.#drawStart = this.#drawCurrent = null;
    this.#pressing = false;
    this.#band = false;
    this.#clearHighlight();
  }

  #changed(): void {
    // What lies under the pointer may have changed; the next pointer move finds the hovered area again.
    this.#hovered = null;
    this.bus.dispatch("markschanged", {});
  }
}

/** Moves a range's ends past surrounding white space inside their text nodes. */
function trimRange(range: Range): void {
  const start = range.startContainer;
  if (start.nodeType === Node.TEXT_NODE) {
    const text = start.textContent ?? "";
    let offset = range.startOffset;
    const limit = start === range.endContainer ? range.endOffset : text.length;
    while (offset < limit && /\s/.test(text[offset])) offset++;
    range.setStart(start, offset);
  }
  const end = range.endContainer;
  if (end.nodeType === Node.TEXT_NODE) {
    const text = end.textContent ?? "";
    let offset = range.endOffset;
    const limit = end === range.startContainer ? range.startOffset : 0;
    while (offset > limit && /\s/.test(text[offset - 1])) offset--;
    range.setEnd(end, offset);
  }
}

function paintRect(
  context: CanvasRenderingContext2D,
  rect: CanvasRect,
  style: { fill: string; stroke: string; width: number; dash: number[] },
): void {
  const width = rect.right - rect.left;
  const height = rect.bottom - rect.top;
  context.setLineDash(style.dash);
  context.fillStyle = style.fill;
  context.fillRect(rect.left, rect.top, width, height);
  context.strokeStyle = style.stroke;
  context.lineWidth = style.width;
  context.strokeRect(rect.left, rect.top, width, height);
  context.setLineDash([]);
}

function paintDeleteCircle(context: CanvasRenderingContext2D, rect: CanvasRect): void {
  const { x, y } = deleteCircleCentre(rect);
  const arm = DELETE_RADIUS * CROSS;
  context.beginPath();
  context.arc(x, y, DELETE_RADIUS, 0, Math.PI * 2);
  context.fillStyle = DELETE_FILL;
  context.fill();
  context.beginPath();
  context.moveTo(x - arm, y - arm);
  context.lineTo(x + arm, y + arm);
  context.moveTo(x + arm, y - arm);
  context.lineTo(x - arm, y + arm);
  context.strokeStyle = "#fff";
  context.lineWidth = 2;
  context.lineCap = "round";
  context.stroke();
  context.lineCap = "butt";
}
