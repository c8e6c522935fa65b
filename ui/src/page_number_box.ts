// The page-number box of the toolbar: shows the current page, and moves to the page typed in it
// on Enter (a number beyond the ends goes to the first or last page); Escape gives up the typing.
import type { EventBus } from "./events";
import type { PdfViewer } from "./viewer";

/** The page a typed text asks for, within 1..pageCount; null when it is no number. */
export function wantedPage(typed: string, pageCount: number): number | null {
  const wanted = Number.parseInt(typed.trim(), 10);
  if (!Number.isFinite(wanted) || pageCount < 1) return null;
  return Math.min(Math.max(wanted, 1), pageCount);
}

export class PageNumberBox {
  constructor(
    private readonly input: HTMLInputElement,
    bus: EventBus,
    private readonly viewer: Pick<PdfViewer, "document" | "currentPage" | "pageCount" | "goToPage">,
  ) {
    bus.on("pagerendered", () => this.show());
    bus.on("pagechanged", () => this.show());
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        event.stopPropagation();
        const page = viewer.document ? wantedPage(input.value, viewer.pageCount) : null;
        if (page !== null) void viewer.goToPage(page).then(() => this.show());
        else this.show();
        input.select();
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        this.show();
        input.blur();
      }
    });
    input.addEventListener("focus", () => input.select());
    input.addEventListener("blur", () => this.show());
  }

  /** The current page's number, or an empty disabled box without a document. */
  show(): void {
    this.input.disabled = this.viewer.document === null;
    this.input.value = this.viewer.document ? String(this.viewer.currentPage) : "";
  }
}
