// The find bar's widgets and the search state of the open document. Matching itself is in
// find.ts; the document's text and page changes come through `FindSource`.
import type { EventBus } from "./events";
import { findMatches, splitOnTerm, wrapIndex, type FindMatch } from "./find";

export interface FindBarElements {
  bar: HTMLElement;
  input: HTMLInputElement;
  count: HTMLElement;
  closeButton: HTMLElement;
  prevButton: HTMLElement;
  nextButton: HTMLElement;
  /** The bar opens just below the toolbar. */
  toolbar: HTMLElement;
  /** The current page's text layer, whose spans carry the highlights. */
  textLayer: HTMLElement;
}

/** What the bar needs of the open document. */
export interface FindSource {
  readonly hasDocument: boolean;
  readonly pageCount: number;
  readonly currentPage: number;
  /** The strings of a page's text items, in content order. */
  pageStrings(page: number): Promise<string[]>;
  /** Moves to a page as the page buttons do; the render ends by marking the hits. */
  goToPage(page: number): Promise<void>;
}

const HIGHLIGHT = "find-highlight";
const HIGHLIGHT_CURRENT = "find-highlight-current";
/** The bar's distance below the toolbar's bottom edge. */
const BAR_OFFSET = 8;

export class FindBar {
  /** Page number → the strings of that page's text items; built on the first search after a load. */
  textCache = new Map<number, string[]>();
  activeTerm = "";
  matches: FindMatch[] = [];
  current = -1;
  /** Spans whose content was replaced by highlights, with the content to give back. */
  #saved = new Map<HTMLElement, Node[]>();
  /** Bumped by every load, so that a cache being built for the previous document is dropped. */
  #generation = 0;

  constructor(
    private readonly elements: FindBarElements,
    bus: EventBus,
    private readonly source: FindSource,
  ) {
    const { input } = elements;
    elements.closeButton.addEventListener("click", () => this.close());
    elements.nextButton.addEventListener("click", () => void this.step(1));
    elements.prevButton.addEventListener("click", () => void this.step(-1));
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        event.stopPropagation();
        void this.step(event.shiftKey ? -1 : 1);
      } else if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        this.close();
      }
    });
    input.addEventListener("input", () => {
      // A changed query drops the old hits; the next Enter or button press searches anew.
      if (this.activeTerm && input.value.trim() !== this.activeTerm) {
        this.#clearHighlights();
        this.matches = [];
        this.current = -1;
        this.#setCount("");
        this.activeTerm = "";
      }
    });
    // Every load starts with a fresh cache and a closed bar.
    bus.on("documentloaded", () => {
      this.#generation++;
      this.textCache.clear();
      this.close();
    });
    bus.on("pagerendered", () => {
      if (this.isOpen && this.activeTerm) this.markHits();
    });
  }

  get isOpen(): boolean {
    return !this.elements.bar.hidden;
  }

  open(): void {
    const { bar, input, toolbar } = this.elements;
    bar.style.top = `${toolbar.getBoundingClientRect().bottom + BAR_OFFSET}px`;
    bar.hidden = false;
    input.select();
    input.focus();
  }

  close(): void {
    this.elements.bar.hidden = true;
    this.#clearHighlights();
    this.matches = [];
    this.current = -1;
    this.activeTerm = "";
    this.#setCount("");
  }

  /** F3 and Shift+F3: open the bar, or move between the hits it has without searching again. */
  async f3(direction: 1 | -1): Promise<void> {
    if (!this.isOpen) {
      this.open();
      return;
    }
    if (this.matches.length > 0) await this.goTo(this.current + direction);
  }

  /** Next or Previous: search when the query changed (or found nothing), otherwise move on. */
  async step(direction: 1 | -1): Promise<void> {
    const query = this.elements.input.value.trim();
    if (query !== this.activeTerm || this.matches.length === 0) await this.search(this.elements.input.value);
    else await this.goTo(this.current + direction);
  }

  async search(query: string): Promise<void> {
    this.activeTerm = query.trim();
    this.matches = [];
    this.current = -1;
    this.#clearHighlights();
    if (!this.source.hasDocument || !this.activeTerm) {
      this.#setCount("");
      return;
    }
    const term = this.activeTerm;
    const generation = this.#generation;
    if (this.textCache.size === 0) {
      const cache = new Map<number, string[]>();
      for (let page = 1; page <= this.source.pageCount; page++) cache.set(page, await this.source.pageStrings(page));
      if (generation !== this.#generation) return;
      this.textCache = cache;
    }
    // The user may have typed on while the cache was built; only the latest query answers.
    if (term !== this.activeTerm) return;
    this.matches = findMatches(this.textCache, term);
    if (this.matches.length === 0) {
      this.#setCount("Not found", true);
      return;
    }
    await this.goTo(0);
  }

  async goTo(index: number): Promise<void> {
    if (this.matches.length === 0) return;
    this.current = wrapIndex(index, this.matches.length);
    const match = this.matches[this.current];
    this.#setCount(`${this.current + 1} / ${this.matches.length}`);
    if (match.page !== this.source.currentPage) await this.source.goToPage(match.page);
    else this.markHits();
  }

  /** Underlines the term in the current page's text items; the current hit is scrolled into view. */
  markHits(): void {
    this.#clearHighlights();
    const term = this.activeTerm;
    if (!term) return;
    const needle = term.toLowerCase();
    const match = this.current >= 0 ? this.matches[this.current] : undefined;
    const currentHere = match !== undefined && match.page === this.source.currentPage;
    let currentMade = false;
    for (const span of this.#spans()) {
      const text = span.textContent ?? "";
      if (!text.toLowerCase().includes(needle)) continue;
      // With several equal items on a page the first of them is the current one.
      const isCurrent = !currentMade && currentHere && text === match.text;
      if (isCurrent) currentMade = true;
      this.#saved.set(span, [...span.childNodes]);
      const doc = span.ownerDocument;
      const parts = splitOnTerm(text, term).map(({ text: part, hit }) => {
        if (!hit) return doc.createTextNode(part);
        const mark = doc.createElement("span");
        mark.className = isCurrent ? HIGHLIGHT_CURRENT : HIGHLIGHT;
        mark.textContent = part;
        return mark;
      });
      span.replaceChildren(...parts);
      if (isCurrent) {
        span.querySelector(`.${HIGHLIGHT_CURRENT}`)?.scrollIntoView({ behavior: "smooth", block: "center" });
      }
    }
  }

  #spans(): HTMLElement[] {
    return [...this.elements.textLayer.children].filter((child): child is HTMLElement => child.tagName === "SPAN");
  }

  #clearHighlights(): void {
    for (const [span, content] of this.#saved) span.replaceChildren(...content);
    this.#saved.clear();
  }

  #setCount(text: string, notFound = false): void {
    this.elements.count.textContent = text;
    this.elements.count.classList.toggle("not-found", notFound);
  }
}
