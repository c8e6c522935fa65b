// The find bar's widgets. Matching itself is in find.ts; this class owns the panel's elements
// and the search state of the open document.
import type { EventBus } from "./events";

export interface FindBarElements {
  bar: HTMLElement;
  input: HTMLInputElement;
  count: HTMLElement;
  closeButton: HTMLElement;
  prevButton: HTMLElement;
  nextButton: HTMLElement;
}

export class FindBar {
  /** Page number → the strings of that page's text items; built on the first search after a load. */
  textCache = new Map<number, string[]>();
  activeTerm = "";

  constructor(
    private readonly elements: FindBarElements,
    bus: EventBus,
  ) {
    elements.closeButton.addEventListener("click", () => this.close());
    // Every load starts with a fresh cache and a closed bar.
    bus.on("documentloaded", () => {
      this.textCache.clear();
      this.close();
    });
  }

  get isOpen(): boolean {
    return !this.elements.bar.hidden;
  }

  close(): void {
    this.elements.bar.hidden = true;
    this.activeTerm = "";
    this.elements.count.textContent = "";
    this.elements.count.classList.remove("not-found");
  }
}
