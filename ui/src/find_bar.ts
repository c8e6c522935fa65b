// The find panel's widgets and the search state of the open document. The engine finds (its
// `find_text` over its own reading of the pages, a few pages a call so that progress shows and a
// search can be cancelled); find.ts turns the panel into its arguments and its answer into hits,
// each with its lines' boxes on the engine's glyphs, which are underlined and marked as they are.
// The document's page changes and the engine come through `FindSource`.
import { errorText } from "./bridge";
import type { PageGlyphs } from "./engine_glyphs";
import type { EventBus } from "./events";
import {
  FIND_PATTERNS,
  findArgs,
  hitRow,
  hitsOf,
  marksOfHits,
  queryKey,
  searchRanges,
  wrapIndex,
  type FindMatch,
  type FindQuery,
} from "./find";
import type { TextMarkData } from "./marks";

export interface FindBarElements {
  bar: HTMLElement;
  input: HTMLInputElement;
  count: HTMLElement;
  closeButton: HTMLElement;
  prevButton: HTMLElement;
  nextButton: HTMLElement;
  matchCase: HTMLInputElement;
  wholeWord: HTMLInputElement;
  /** "text", "regex" or a built-in pattern's id. */
  kind: HTMLSelectElement;
  markButton: HTMLButtonElement;
  markAllButton: HTMLButtonElement;
  progress: HTMLElement;
  progressText: HTMLElement;
  cancelButton: HTMLElement;
  /** The hits list: shown while there are hits, each with a tick ("Mark all" marks the ticked ones). */
  hits: HTMLElement;
  hitsList: HTMLElement;
  /** Ticks or unticks every hit. */
  hitsAll: HTMLInputElement;
  hitsCount: HTMLElement;
  /** Under the text layer: the hits' underlines on the engine's glyphs. */
  glyphBoxes: HTMLElement;
}

/** Rows of the hits list drawn at once; more follow as it is scrolled to its end. */
const HIT_ROWS_PER_BATCH = 200;

/** Pages searched in one call of the engine. */
export const PAGES_PER_SEARCH = 10;

/** What the bar needs of the open document. */
export interface FindSource {
  readonly hasDocument: boolean;
  readonly pageCount: number;
  readonly currentPage: number;
  /** The engine's `find_text` over pages first..last of the open file, with the query's arguments. */
  findText(first: number, last: number, args: Record<string, unknown>): Promise<unknown>;
  /** The engine's glyphs of the given pages (their reading text gives the hits' context). */
  pageGlyphs(pages: Iterable<number>): Promise<Map<number, PageGlyphs>>;
  /** A user-space point of the current page in the page box's CSS pixels; null before a render. */
  pdfToCanvas(x: number, y: number): [number, number] | null;
  /** Moves to a page as the page buttons do; the render ends by marking the hits. */
  goToPage(page: number): Promise<void>;
  /**
   * Adds text marks made from hits, each hit a group of its own (`nextGroup` numbers them), as
   * one user action ("Mark" or "Mark all"); returns how many were new.
   */
  addMarks(make: (nextGroup: () => number) => TextMarkData[], action: "mark" | "mark all"): number;
}

const HIGHLIGHT = "find-highlight";
/** Set on the glyph boxes' layer while it shows the page's hits. */
const ON_GLYPHS = "shown";
const HIGHLIGHT_CURRENT = "find-highlight-current";
/** The field's placeholder for a typed query. */
const PLACEHOLDERS: Record<string, string> = { text: "Search...", regex: "Regular expression" };

export class FindBar {
  /** Page number → the engine's reading text of the page, for the hits list's context. */
  pageTexts = new Map<number, string>();
  /** The query of the last search, as its key; empty means no search is active. */
  activeKey = "";
  matches: FindMatch[] = [];
  current = -1;
  /** Hits the user unticked in the hits list, by index; "Mark all" leaves them out. */
  unticked = new Set<number>();
  /** Rows of the hits list drawn so far. */
  #rowsShown = 0;
  /** Bumped by every load, every search and every cancel, so that a search's late answers are dropped. */
  #generation = 0;
  /** Bumped by every load, so that hits of the previous document are never marked on this one. */
  #loads = 0;
  #searching = false;

  constructor(
    private readonly elements: FindBarElements,
    bus: EventBus,
    private readonly source: FindSource,
  ) {
    const { input } = elements;
    for (const pattern of FIND_PATTERNS) elements.kind.append(new Option(pattern.label, pattern.id));
    elements.closeButton.addEventListener("click", () => this.close());
    elements.nextButton.addEventListener("click", () => void this.step(1));
    elements.prevButton.addEventListener("click", () => void this.step(-1));
    elements.markButton.addEventListener("click", () => void this.markCurrent());
    elements.markAllButton.addEventListener("click", () => void this.markAll());
    elements.cancelButton.addEventListener("click", () => this.cancel());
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
    // A changed query drops the old hits; the next Enter or button press searches anew.
    input.addEventListener("input", () => this.#dropIfChanged());
    for (const option of [elements.matchCase, elements.wholeWord]) {
      option.addEventListener("change", () => this.#dropIfChanged());
    }
    // Choosing a built-in pattern searches at once; the typed text means nothing to it and goes.
    elements.kind.addEventListener("change", () => {
      if (this.#isPattern()) input.value = "";
      this.#showKind();
      this.#dropIfChanged();
      if (this.#isPattern()) void this.step(1);
    });
    elements.hitsList.addEventListener("change", (event) => {
      const box = event.target;
      if (!(box instanceof HTMLInputElement)) return;
      const index = Number(box.dataset.index);
      if (box.checked) this.unticked.delete(index);
      else this.unticked.add(index);
      this.#showTicks();
    });
    elements.hitsList.addEventListener("click", (event) => {
      const target = event.target;
      if (!(target instanceof Element) || target instanceof HTMLInputElement) return;
      const row = target.closest<HTMLElement>(".hit-row");
      if (row) void this.goTo(Number(row.dataset.index));
    });
    elements.hitsList.addEventListener("scroll", () => {
      const list = elements.hitsList;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 40) this.#moreRows();
    });
    elements.hitsAll.addEventListener("change", () => {
      this.unticked = elements.hitsAll.checked ? new Set() : new Set(this.matches.keys());
      for (const box of elements.hitsList.querySelectorAll<HTMLInputElement>("input[type=checkbox]")) {
        box.checked = elements.hitsAll.checked;
      }
      this.#showTicks();
    });
    this.#showKind();
    this.#showButtons();
    // Every load starts with a fresh cache and a closed bar.
    bus.on("documentloaded", () => {
      this.#generation++;
      this.#loads++;
      this.pageTexts.clear();
      this.close();
    });
    bus.on("pagerendered", () => {
      if (this.isOpen && this.activeKey) this.markHits();
    });
  }

  get isOpen(): boolean {
    return !this.elements.bar.hidden;
  }

  /** The query the panel's fields describe. */
  query(): FindQuery {
    const { kind, input, matchCase, wholeWord } = this.elements;
    if (kind.value === "text") {
      return { kind: "text", text: input.value, matchCase: matchCase.checked, wholeWord: wholeWord.checked };
    }
    if (kind.value === "regex") return { kind: "regex", source: input.value, matchCase: matchCase.checked };
    return { kind: "pattern", id: kind.value };
  }

  open(): void {
    const { bar, input } = this.elements;
    bar.hidden = false;
    input.select();
    input.focus();
  }

  close(): void {
    this.cancel();
    this.elements.bar.hidden = true;
    this.#clearHighlights();
    this.matches = [];
    this.current = -1;
    this.activeKey = "";
    this.#setCount("");
    this.#showButtons();
    this.#showHits();
  }

  /** Stops a search that is reading the document's text. */
  cancel(): void {
    if (!this.#searching) return;
    this.#generation++;
    this.#searching = false;
    this.elements.progress.hidden = true;
    this.activeKey = "";
    this.#setCount("Cancelled");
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
    if (this.#searching) return;
    const query = this.query();
    if (queryKey(query) !== this.activeKey || this.matches.length === 0) await this.search(query);
    else await this.goTo(this.current + direction);
  }

  async search(query: FindQuery): Promise<void> {
    this.activeKey = queryKey(query);
    this.matches = [];
    this.current = -1;
    this.#clearHighlights();
    this.#showButtons();
    this.#showHits();
    const args = findArgs(query);
    if (!this.source.hasDocument || args === null) {
      this.activeKey = "";
      this.#setCount("");
      return;
    }
    const key = this.activeKey;
    const found = await this.#findAll(args);
    // A cancelled search, or one whose query the user changed meanwhile, shows nothing.
    if (found === null || key !== this.activeKey) return;
    if ("error" in found) {
      this.activeKey = "";
      this.#setCount(found.error, true);
      return;
    }
    this.matches = found;
    this.#showButtons();
    this.#showHits();
    if (this.matches.length === 0) {
      this.#setCount("Not found", true);
      return;
    }
    await this.goTo(0);
  }

  /**
   * Every hit of the document, asked of the engine a few pages a call, with the page texts of the
   * first rows of the hits list; null when the search was cancelled or another document opened,
   * the engine's error text when it refused the query.
   */
  async #findAll(args: Record<string, unknown>): Promise<FindMatch[] | { error: string } | null> {
    const generation = ++this.#generation;
    const count = this.source.pageCount;
    const found: FindMatch[] = [];
    this.#searching = true;
    const { progress, progressText } = this.elements;
    // A short document answers before a progress line would be worth showing.
    const showAfter = performance.now() + 300;
    try {
      for (const [first, last] of searchRanges(count, PAGES_PER_SEARCH)) {
        if (performance.now() > showAfter) {
          progress.hidden = false;
          progressText.textContent = `Reading page ${first} of ${count}`;
        }
        const answer = await this.source.findText(first, last, args);
        if (generation !== this.#generation) return null;
        found.push(...hitsOf(answer));
      }
      const firstRows = found.slice(0, HIT_ROWS_PER_BATCH);
      await this.#readTexts(firstRows.map((match) => match.page));
      return generation === this.#generation ? found : null;
    } catch (error) {
      return generation === this.#generation ? { error: errorText(error) } : null;
    } finally {
      if (generation === this.#generation) {
        this.#searching = false;
        progress.hidden = true;
      }
    }
  }

  /** Reads the engine's text of the pages not read yet; a page it cannot read gives rows without context. */
  async #readTexts(pages: Iterable<number>): Promise<void> {
    const missing = new Set([...pages].filter((page) => !this.pageTexts.has(page)));
    if (missing.size === 0) return;
    const loads = this.#loads;
    try {
      const glyphs = await this.source.pageGlyphs(missing);
      if (loads !== this.#loads) return;
      for (const [page, read] of glyphs) this.pageTexts.set(page, read.text);
    } catch (error) {
      console.warn("[find] the engine's text could not be read:", errorText(error));
    }
  }

  async goTo(index: number): Promise<void> {
    if (this.matches.length === 0) return;
    this.current = wrapIndex(index, this.matches.length);
    const match = this.matches[this.current];
    this.#setCount(`${this.current + 1} / ${this.matches.length}`);
    this.#showCurrentRow();
    if (match.page !== this.source.currentPage) await this.source.goToPage(match.page);
    else this.markHits();
  }

  /** "Mark": the current hit becomes a text mark. */
  async markCurrent(): Promise<number> {
    const match = this.matches[this.current];
    if (!match) return 0;
    return this.source.addMarks((nextGroup) => marksOfHits([match], nextGroup), "mark");
  }

  /** The hits "Mark all" takes: every hit the user left ticked. */
  ticked(): FindMatch[] {
    return this.matches.filter((_, index) => !this.unticked.has(index));
  }

  /** "Mark all": every ticked hit on every page becomes a text mark of its own, made in one action. */
  async markAll(): Promise<number> {
    const ticked = this.ticked();
    if (ticked.length === 0) return 0;
    const started = performance.now();
    const made = this.source.addMarks((nextGroup) => marksOfHits(ticked, nextGroup), "mark all");
    console.log("[mark all]", made, "marks in", Math.round(performance.now() - started), "ms");
    return made;
  }

  /** Underlines the current page's hits on their boxes; the current hit is scrolled into view. */
  markHits(): void {
    this.#clearHighlights();
    if (!this.activeKey) return;
    const page = this.source.currentPage;
    const current = this.current >= 0 ? this.matches[this.current] : undefined;
    const layer = this.elements.glyphBoxes;
    const doc = layer.ownerDocument;
    const boxes: HTMLElement[] = [];
    let currentBox: HTMLElement | null = null;
    for (const match of this.matches) {
      if (match.page !== page) continue;
      for (const part of match.parts) {
        for (const rect of part.rects) {
          const a = this.source.pdfToCanvas(rect.x, rect.y);
          const b = this.source.pdfToCanvas(rect.x + rect.width, rect.y + rect.height);
          if (!a || !b) return;
          const box = doc.createElement("div");
          box.className = match === current ? HIGHLIGHT_CURRENT : HIGHLIGHT;
          box.dataset.text = part.text;
          box.style.left = `${Math.min(a[0], b[0])}px`;
          box.style.top = `${Math.min(a[1], b[1])}px`;
          box.style.width = `${Math.abs(b[0] - a[0])}px`;
          box.style.height = `${Math.abs(b[1] - a[1])}px`;
          boxes.push(box);
          if (match === current) currentBox ??= box;
        }
      }
    }
    layer.replaceChildren(...boxes);
    layer.dataset.page = String(page);
    layer.classList.toggle(ON_GLYPHS, boxes.length > 0);
    (currentBox as HTMLElement | null)?.scrollIntoView({ behavior: "smooth", block: "center" });
  }

  #dropIfChanged(): void {
    if (this.activeKey && queryKey(this.query()) !== this.activeKey) {
      this.#clearHighlights();
      this.matches = [];
      this.current = -1;
      this.#setCount("");
      this.activeKey = "";
      this.#showButtons();
      this.#showHits();
    }
  }

  #isPattern(): boolean {
    const { value } = this.elements.kind;
    return value !== "text" && value !== "regex";
  }

  /** The hits list of a new search (or none): every hit ticked. */
  #showHits(): void {
    const { hits, hitsList, hitsAll } = this.elements;
    this.unticked = new Set();
    this.#rowsShown = 0;
    hitsList.replaceChildren();
    hits.hidden = this.matches.length === 0;
    hitsAll.checked = true;
    this.#moreRows();
    this.#showTicks();
  }

  #moreRows(): void {
    const { hitsList } = this.elements;
    const doc = hitsList.ownerDocument;
    const from = this.#rowsShown;
    const end = Math.min(this.matches.length, from + HIT_ROWS_PER_BATCH);
    const batch = this.matches.slice(from, end);
    // Rows of pages whose text is not read yet show their hit now and their context once it is.
    if (batch.some((match) => !this.pageTexts.has(match.page))) {
      const matches = this.matches;
      void this.#readTexts(batch.map((match) => match.page)).then(() => {
        if (this.matches !== matches) return;
        for (let index = from; index < end; index++) {
          const line = hitsList.querySelector(`.hit-row[data-index="${index}"] .hit-context`);
          if (line) this.#fillContext(line as HTMLElement, this.matches[index]);
        }
      });
    }
    for (let index = from; index < end; index++) {
      const match = this.matches[index];
      const line = doc.createElement("div");
      line.className = "hit-row";
      line.classList.toggle("current", index === this.current);
      line.dataset.index = String(index);
      line.title = "Show";
      const box = doc.createElement("input");
      box.type = "checkbox";
      box.checked = !this.unticked.has(index);
      box.dataset.index = String(index);
      box.title = "Mark with \u201cMark all\u201d";
      const page = doc.createElement("span");
      page.className = "hit-page";
      page.textContent = `p. ${match.page}`;
      const context = doc.createElement("span");
      context.className = "hit-context";
      this.#fillContext(context, match);
      line.append(box, page, context);
      hitsList.append(line);
    }
    this.#rowsShown = end;
  }

  /** A row's text: the hit in bold, with what its page's text holds around it. */
  #fillContext(context: HTMLElement, match: FindMatch): void {
    const row = hitRow(this.pageTexts.get(match.page) ?? "", match);
    const found = context.ownerDocument.createElement("b");
    found.textContent = row.text;
    context.replaceChildren(row.before ? `${row.before} ` : "", found, row.after ? ` ${row.after}` : "");
  }

  #showTicks(): void {
    const { hitsAll, hitsCount, markAllButton } = this.elements;
    const total = this.matches.length;
    const ticked = total - this.unticked.size;
    hitsCount.textContent = total === 0 ? "" : `${ticked} of ${total} ticked`;
    hitsAll.checked = ticked === total;
    hitsAll.indeterminate = ticked > 0 && ticked < total;
    markAllButton.disabled = ticked === 0;
  }

  #showCurrentRow(): void {
    const { hitsList } = this.elements;
    hitsList.querySelector(".hit-row.current")?.classList.remove("current");
    const row = hitsList.querySelector<HTMLElement>(`.hit-row[data-index="${this.current}"]`);
    row?.classList.add("current");
    row?.scrollIntoView({ block: "nearest" });
  }

  #showKind(): void {
    const { kind, input, wholeWord, matchCase } = this.elements;
    const pattern = this.#isPattern();
    input.disabled = pattern;
    input.placeholder = pattern ? kind.selectedOptions[0]?.text ?? "" : PLACEHOLDERS[kind.value];
    wholeWord.disabled = kind.value !== "text";
    matchCase.disabled = pattern;
  }

  #showButtons(): void {
    this.elements.markButton.disabled = this.matches.length === 0;
    this.elements.markAllButton.disabled = this.matches.length === 0;
  }

  #clearHighlights(): void {
    this.elements.glyphBoxes.replaceChildren();
    this.elements.glyphBoxes.classList.remove(ON_GLYPHS);
  }

  #setCount(text: string, notFound = false): void {
    this.elements.count.textContent = text;
    this.elements.count.classList.toggle("not-found", notFound);
  }
}
