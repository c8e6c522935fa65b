// Shows where something lies on the current page: an outline over a user-space rectangle that
// fades after a moment, scrolled into view.
import type { PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

const SHOWN_MS = 2500;

export class Flash {
  #timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly box: HTMLElement,
    private readonly pageWrap: HTMLElement,
    private readonly viewer: PdfViewer,
  ) {}

  show(rect: PdfRect): void {
    const a = this.viewer.pdfToClient(rect.x, rect.y);
    const b = this.viewer.pdfToClient(rect.x + rect.width, rect.y + rect.height);
    if (!a || !b) return;
    const origin = this.pageWrap.getBoundingClientRect();
    const pad = 3;
    Object.assign(this.box.style, {
      left: `${Math.min(a[0], b[0]) - origin.left - pad}px`,
      top: `${Math.min(a[1], b[1]) - origin.top - pad}px`,
      width: `${Math.abs(b[0] - a[0]) + 2 * pad}px`,
      height: `${Math.abs(b[1] - a[1]) + 2 * pad}px`,
    });
    this.box.hidden = false;
    this.box.scrollIntoView({ block: "center", inline: "center" });
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => (this.box.hidden = true), SHOWN_MS);
  }

  hide(): void {
    clearTimeout(this.#timer);
    this.box.hidden = true;
  }
}
