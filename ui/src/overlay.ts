// Paints the overlay from what it is given: the current page's marks, the rectangle being drawn
// and the hovered area's delete circle; places the click target over that circle and builds the
// "×" buttons of the page's text-mark groups. Clicks on those controls are reported, not acted on.
import {
  DELETE_RADIUS,
  deleteCircleCentre,
  textDeleteButtonAt,
  textDeleteHoverBox,
  textGroupsOnPage,
  union,
  type CanvasRect,
  type Point,
} from "./mark_geometry";
import type { Mark, MarkId } from "./marks";
import type { PageCoords } from "./page_coords";
import type { PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

export interface OverlayElements {
  overlayCanvas: HTMLCanvasElement;
  /** Holds the "×" buttons of text-mark groups. */
  textDeleteButtons: HTMLElement;
  /** The click target over a hovered area's delete circle. */
  deleteHotspot: HTMLElement;
}

/** What one paint shows. */
export interface OverlayView {
  page: number;
  marks: readonly Mark[];
  /** The rectangle being drawn, in user space; null when not drawing. */
  drawing: PdfRect | null;
  /** The drawn area that shows its delete circle. */
  hovered: Mark | null;
  /** The pointer over the page in canvas units, for the text-mark buttons; null outside. */
  pointer: Point | null;
}

export interface OverlayActions {
  deleteArea(id: MarkId): void;
  deleteGroup(group: number): void;
}

export interface PaintStyle {
  fill: string;
  stroke: string;
  width: number;
  dash: number[];
}

const STYLES: Record<Mark["kind"] | "drawing", PaintStyle> = {
  area: { fill: "rgba(160, 0, 0, 0.38)", stroke: "#7a0000", width: 1.5, dash: [] },
  text: { fill: "rgba(210, 60, 30, 0.28)", stroke: "rgba(180, 40, 10, 0.65)", width: 1, dash: [] },
  drawing: { fill: "rgba(180, 0, 0, 0.12)", stroke: "#dd0000", width: 2, dash: [7, 4] },
};
const DELETE_FILL = "#cc2200";
/** Half the cross inside the delete circle, as a share of the radius. */
const CROSS = 0.42;

/** A mark's look in the boxes' colour from the settings ("#rrggbb"), the kind's opacity kept. */
export function styleInColour(style: PaintStyle, colour: string): PaintStyle {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
  const alpha = /rgba\([^)]*,\s*([\d.]+)\)/u.exec(style.fill)?.[1] ?? "0.38";
  return { ...style, fill: `rgba(${r}, ${g}, ${b}, ${alpha})`, stroke: colour };
}

export class Overlay {
  #textButtons: { button: HTMLElement; outline: CanvasRect }[] = [];
  /** The boxes' colour from the settings, or null for the marking colours. */
  boxColor: string | null = null;

  constructor(
    private readonly el: OverlayElements,
    private readonly viewer: Pick<PdfViewer, "overlayContext" | "viewport">,
    private readonly coords: PageCoords,
    private readonly actions: OverlayActions,
  ) {
    const hotspot = el.deleteHotspot;
    // Neither a selection nor a drawing may start under a delete control.
    hotspot.addEventListener("mousedown", (event) => {
      event.stopPropagation();
      event.preventDefault();
    });
    hotspot.addEventListener("click", (event) => {
      event.stopPropagation();
      const id = Number(hotspot.dataset.markId);
      if (Number.isInteger(id)) this.actions.deleteArea(id);
    });
  }

  /** Paints the page's marks, the rectangle being drawn and the delete controls. */
  paint(view: OverlayView): void {
    const canvas = this.el.overlayCanvas;
    const context = this.viewer.overlayContext();
    if (context) {
      context.save();
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.restore();
    }
    if (context && this.viewer.viewport) {
      for (const mark of view.marks) {
        if (mark.page !== view.page) continue;
        const rect = this.coords.canvasRect(mark);
        if (!rect) continue;
        paintRect(context, rect, this.boxColor ? styleInColour(STYLES[mark.kind], this.boxColor) : STYLES[mark.kind]);
        if (mark.code) paintCode(context, rect, mark.code);
      }
      if (view.drawing) {
        const rect = this.coords.canvasRect(view.drawing);
        if (rect) paintRect(context, rect, STYLES.drawing);
      }
    }
    const hoveredRect = view.hovered ? this.coords.canvasRect(view.hovered) : null;
    if (context && hoveredRect) paintDeleteCircle(context, hoveredRect);
    this.#placeHotspot(view.hovered && hoveredRect ? { id: view.hovered.id, rect: hoveredRect } : null);
    this.#buildTextButtons(view);
  }

  /** Shows the buttons of the groups under the pointer; none while a rectangle is drawn. */
  showTextButtons(pointer: Point | null, drawing: boolean): void {
    for (const { button, outline } of this.#textButtons) {
      button.hidden = !pointer || drawing || !(
        pointer.x >= outline.left && pointer.x <= outline.right && pointer.y >= outline.top && pointer.y <= outline.bottom
      );
    }
  }

  hideTextButtons(): void {
    for (const { button } of this.#textButtons) button.hidden = true;
  }

  #placeHotspot(hovered: { id: MarkId; rect: CanvasRect } | null): void {
    const hotspot = this.el.deleteHotspot;
    const centre = hovered ? deleteCircleCentre(hovered.rect) : null;
    const box = centre
      ? this.coords.canvasToLocal({
          left: centre.x - DELETE_RADIUS,
          top: centre.y - DELETE_RADIUS,
          right: centre.x + DELETE_RADIUS,
          bottom: centre.y + DELETE_RADIUS,
        })
      : null;
    if (!hovered || !box) {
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
    hotspot.dataset.markId = String(hovered.id);
    hotspot.hidden = false;
  }

  #buildTextButtons(view: OverlayView): void {
    const container = this.el.textDeleteButtons;
    container.replaceChildren();
    this.#textButtons = [];
    if (!this.viewer.viewport) return;
    for (const { group, marks } of textGroupsOnPage(view.marks, view.page)) {
      const outline = union(marks.map((mark) => this.coords.canvasRect(mark)).filter((r): r is CanvasRect => r !== null));
      if (!outline) continue;
      const at = textDeleteButtonAt(outline);
      const local = this.coords.canvasToLocal({ left: at.x, top: at.y, right: at.x, bottom: at.y });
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
        this.actions.deleteGroup(group);
      });
      container.append(button);
      this.#textButtons.push({ button, outline: textDeleteHoverBox(outline) });
    }
    this.showTextButtons(view.pointer, view.drawing !== null);
  }
}

/** The mark's reason code in the middle of its box, as the output will show it. */
function paintCode(context: CanvasRenderingContext2D, rect: CanvasRect, code: string): void {
  const width = rect.right - rect.left;
  const height = rect.bottom - rect.top;
  const size = Math.min(14, height * 0.7);
  if (size < 5 || width < 8) return;
  context.save();
  context.font = `${size}px Helvetica, Arial, sans-serif`;
  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillStyle = "#000";
  context.fillText(code, rect.left + width / 2, rect.top + height / 2, width);
  context.restore();
}

function paintRect(context: CanvasRenderingContext2D, rect: CanvasRect, style: PaintStyle): void {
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
