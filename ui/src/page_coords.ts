// The conversions the marking tools share: a pointer position or a client box to the page's user
// space, user space to the overlay canvas (viewport units), and canvas units to CSS pixels from
// the page box's top-left corner (where the delete controls are placed).
import type { CanvasRect, Point } from "./mark_geometry";
import { rectFromPoints, type PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

/** A box in client pixels, as getBoundingClientRect gives it. */
export interface ClientBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

type Mapping = Pick<PdfViewer, "clientToPdf" | "pdfToCanvas" | "canvasToPdf" | "pdfToClient">;

export class PageCoords {
  constructor(
    private readonly viewer: Mapping,
    private readonly pageWrap: HTMLElement,
  ) {}

  /** The pointer on the canvas; null off the page. */
  canvasPoint(at: { clientX: number; clientY: number }): Point | null {
    const pdf = this.viewer.clientToPdf(at.clientX, at.clientY);
    const canvas = pdf ? this.viewer.pdfToCanvas(pdf[0], pdf[1]) : null;
    return canvas ? { x: canvas[0], y: canvas[1] } : null;
  }

  /** A stored rectangle on the canvas: its two corners converted, spanning their extremes. */
  canvasRect(rect: PdfRect): CanvasRect | null {
    const a = this.viewer.pdfToCanvas(rect.x, rect.y);
    const b = this.viewer.pdfToCanvas(rect.x + rect.width, rect.y + rect.height);
    if (!a || !b) return null;
    return {
      left: Math.min(a[0], b[0]),
      top: Math.min(a[1], b[1]),
      right: Math.max(a[0], b[0]),
      bottom: Math.max(a[1], b[1]),
    };
  }

  /** A canvas rectangle in CSS pixels from the top-left corner of the page box. */
  canvasToLocal(rect: CanvasRect): CanvasRect | null {
    const v = this.viewer;
    const a = v.canvasToPdf(rect.left, rect.top);
    const b = v.canvasToPdf(rect.right, rect.bottom);
    const ca = a ? v.pdfToClient(a[0], a[1]) : null;
    const cb = b ? v.pdfToClient(b[0], b[1]) : null;
    if (!ca || !cb) return null;
    const origin = this.pageWrap.getBoundingClientRect();
    return {
      left: Math.min(ca[0], cb[0]) - origin.left,
      top: Math.min(ca[1], cb[1]) - origin.top,
      right: Math.max(ca[0], cb[0]) - origin.left,
      bottom: Math.max(ca[1], cb[1]) - origin.top,
    };
  }

  /** A client box in user space by its top-left and bottom-right corners. */
  clientBoxToPdf(box: ClientBox): PdfRect | null {
    const p = this.viewer.clientToPdf(box.left, box.top);
    const q = this.viewer.clientToPdf(box.right, box.bottom);
    return p && q ? rectFromPoints(p, q) : null;
  }
}
