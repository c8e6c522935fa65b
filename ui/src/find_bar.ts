// The find panel's widgets and the search state of the open document. Matching itself is in
// find.ts, the built-in patterns in patterns.ts, where a hit's characters lie roughly in
// glyph_boxes.ts and exactly in glyph_snap.ts (from the engine's glyphs); the document's text and
// page changes come through `FindSource`.
import type { PageGlyphs } from "./engine_glyphs";
import type { EventBus } from "./events";
import {
  compileQuery,
  findMatches,
  hitRow,
  queryKey,
  splitAt,
  wrapIndex,
  type FindMatch,
  type FindQuery,
  type Matcher,
} from "./find";
import { glyphBox } from "./glyph_boxes";
import { snapText } from "./glyph_snap";
import type { TextMarkData } from "./marks";
import type { PageItem } from "./page_text";
import { PATTERNS } from "./patterns";
import type { PdfRect } from "./view_utils";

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
  /** Under the text layer: the hits' underlines where the engine reads their glyphs. */
  glyphBoxes: HTMLElement;
}

/** Rows of the hits list drawn at once; more follow as it is scrolled to its end. */
const HIT_ROWS_PER_BATCH = 200;

/** What the bar needs of the open document. */
export interface FindSource {
  readonly hasDocument: boolean;
  readonly pageCount: number;
  readonly currentPage: number;
  /** A page's text items, in content order. */
  pageItems(page: number): Promise<PageItem[]>;
  /** The text layer's element of each text item of the current page (same order). */
  textDivs(): readonly HTMLElement[];
  /** The engine's glyphs of the given pages; a page it could not read is left out. */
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
/** Set on the glyph boxes' layer once every hit of the page is underlined there. */
const ON_GLYPHS = "shown";
const HIGHLIGHT_CURRENT = "find-highlight-current";
/** The field's placeholder for a typed query. */
const PLACEHOLDERS: Record<string, string> = { text: "Search...", regex: "Regular expression" };

export class FindBar {
  /** Page number → that page's text items; built on the first search after a load. */
  textCache = new Map<number, PageItem[]>();
  /** The query of the last search, as its key; empty means no search is active. */
  activeKey = "";
  matches: FindMatch[] = [];
  current = -1;
  /** Spans whose content was replaced by highlights, with the content to give back. */
  #saved = new Map<HTMLElement, Node[]>();
  /** Hits the user unticked in the hits list, by index; "Mark all" leaves them out. */
  unticked = new Set<number>();
  /** Rows of the hits list drawn so far. */
  #rowsShown = 0;
  /** Bumped by every load and every cancel, so that a cache being built is dropped. */
  #generation = 0;
  /** Bumped by every load, so that hits of the previous document are never marked on this one. */
  #loads = 0;
  /** Bumped by every drawing of the hits, so that glyphs arriving late draw nothing stale. */
  #drawn = 0;
  #searching = false;

  constructor(
    private readonly elements: FindBarElements,
    bus: EventBus,
    private readonly source: FindSource,
  ) {
    const { input } = elements;
    for (const pattern of PATTERNS) elements.kind.append(new Option(pattern.label, pattern.id));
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
      this.textCache.clear();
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
    const matcher = compileQuery(query);
    if (!this.source.hasDocument || matcher === null) {
      this.activeKey = "";
      this.#setCount("");
      return;
    }
    if ("error" in matcher) {
      this.activeKey = "";
      this.#setCount(matcher.error, true);
      return;
    }
    const key = this.activeKey;
    if (!(await this.#buildCache())) return;
    // The user may have changed the query while the cache was built; only the latest answers.
    if (key !== this.activeKey) return;
    this.matches = this.#matchAll(matcher);
    this.#showButtons();
    this.#showHits();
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
    this.#showCurrentRow();
    if (match.page !== this.source.currentPage) await this.source.goToPage(match.page);
    else this.markHits();
  }

  /** "Mark": the current hit becomes a text mark. */
  async markCurrent(): Promise<number> {
    const match = this.matches[this.current];
    if (!match) return 0;
    const glyphs = await this.#glyphsFor([match]);
    if (!glyphs) return 0;
    return this.source.addMarks((nextGroup) => this.#marksFor([match], nextGroup, glyphs), "mark");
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
    const glyphs = await this.#glyphsFor(ticked);
    if (!glyphs) return 0;
    const made = this.source.addMarks((nextGroup) => this.#marksFor(ticked, nextGroup, glyphs), "mark all");
    console.log("[mark all]", made, "marks in", Math.round(performance.now() - started), "ms");
    return made;
  }

  /**
   * The engine's glyphs of the hits' pages (an empty map when the engine cannot give them: the
   * marks then keep the text layer's places); null when another document opened meanwhile.
   */
  async #glyphsFor(matches: readonly FindMatch[]): Promise<Map<number, PageGlyphs> | null> {
    const loads = this.#loads;
    let glyphs = new Map<number, PageGlyphs>();
    try {
      glyphs = await this.source.pageGlyphs(new Set(matches.map((match) => match.page)));
    } catch (error) {
      console.warn("[find] the engine's glyphs could not be read:", error instanceof Error ? error.message : String(error));
    }
    return loads === this.#loads ? glyphs : null;
  }

  /** Underlines the hits in the current page's text items; the current hit is scrolled into view. */
  markHits(): void {
    this.#clearHighlights();
    if (!this.activeKey) return;
    const page = this.source.currentPage;
    const divs = this.source.textDivs();
    const current = this.current >= 0 ? this.matches[this.current] : undefined;
    // The pieces of the page's hits, item by item; a hit running through several items is
    // underlined in each of them.
    const byItem = new Map<number, { start: number; end: number; match: FindMatch }[]>();
    for (const match of this.matches) {
      if (match.page !== page) continue;
      for (const { item, start, end } of match.parts) {
        const list = byItem.get(item) ?? [];
        list.push({ start, end, match });
        byItem.set(item, list);
      }
    }
    let currentMark: HTMLElement | null = null;
    for (const [item, hits] of byItem) {
      const span = divs[item];
      if (!span || !span.isConnected) continue;
      const text = span.textContent ?? "";
      this.#saved.set(span, [...span.childNodes]);
      const doc = span.ownerDocument;
      const parts = splitAt(text, hits).map(({ text: part, hit }) => {
        if (hit < 0) return doc.createTextNode(part);
        const mark = doc.createElement("span");
        const isCurrent = hits[hit].match === current;
        mark.className = isCurrent ? HIGHLIGHT_CURRENT : HIGHLIGHT;
        mark.textContent = part;
        if (isCurrent) currentMark ??= mark;
        return mark;
      });
      span.replaceChildren(...parts);
    }
    (currentMark as HTMLElement | null)?.scrollIntoView({ behavior: "smooth", block: "center" });
    void this.#underlineOnGlyphs(page, current);
  }

  /**
   * Underlines the page's hits where the engine reads their glyphs. The text items' underlines
   * stay (they carry the hits for the text layer) but are hidden once every hit is drawn here;
   * a hit the engine's text does not hold keeps them shown.
   */
  async #underlineOnGlyphs(page: number, current: FindMatch | undefined): Promise<void> {
    const drawn = ++this.#drawn;
    const hits = this.matches.filter((match) => match.page === page);
    if (hits.length === 0) return;
    let glyphs: PageGlyphs | undefined;
    try {
      glyphs = (await this.source.pageGlyphs([page])).get(page);
    } catch {
      return;
    }
    if (!glyphs || drawn !== this.#drawn || page !== this.source.currentPage) return;
    const layer = this.elements.glyphBoxes;
    const doc = layer.ownerDocument;
    const boxes: HTMLElement[] = [];
    for (const match of hits) {
      const snapped = snapText(glyphs, match.text, this.#roughPieces(match));
      if (!snapped) return;
      for (const rect of snapped.rects) {
        const a = this.source.pdfToCanvas(rect.x, rect.y);
        const b = this.source.pdfToCanvas(rect.x + rect.width, rect.y + rect.height);
        if (!a || !b) return;
        const box = doc.createElement("div");
        box.className = match === current ? HIGHLIGHT_CURRENT : HIGHLIGHT;
        box.style.left = `${Math.min(a[0], b[0])}px`;
        box.style.top = `${Math.min(a[1], b[1])}px`;
        box.style.width = `${Math.abs(b[0] - a[0])}px`;
        box.style.height = `${Math.abs(b[1] - a[1])}px`;
        boxes.push(box);
      }
    }
    layer.replaceChildren(...boxes);
    layer.classList.add(ON_GLYPHS);
  }

  async #buildCache(): Promise<boolean> {
    if (this.textCache.size > 0) return true;
    const generation = this.#generation;
    const count = this.source.pageCount;
    const cache = new Map<number, PageItem[]>();
    this.#searching = true;
    const { progress, progressText } = this.elements;
    // A short document answers before a progress line would be worth showing.
    const showAfter = performance.now() + 300;
    try {
      for (let page = 1; page <= count; page++) {
        if (performance.now() > showAfter) {
          progress.hidden = false;
          progressText.textContent = `Reading page ${page} of ${count}`;
        }
        const items = await this.source.pageItems(page);
        if (generation !== this.#generation) return false;
        cache.set(page, items);
      }
    } finally {
      if (generation === this.#generation) {
        this.#searching = false;
        progress.hidden = true;
      }
    }
    this.textCache = cache;
    return true;
  }

  #matchAll(matcher: Matcher): FindMatch[] {
    return findMatches(this.textCache, matcher);
  }

  /** Where the text layer puts a hit: a box per text item it runs through, without blanks at its ends. */
  #roughPieces(match: FindMatch): (PdfRect & { text: string })[] {
    const items = this.textCache.get(match.page);
    const pieces: (PdfRect & { text: string })[] = [];
    for (const part of match.parts) {
      const item = items?.[part.item];
      if (!item) continue;
      let { start, end } = part;
      while (start < end && /\s/.test(item.str[start])) start++;
      while (end > start && /\s/.test(item.str[end - 1])) end--;
      const rect = glyphBox(item, start, end, item.measure, item.ascent);
      if (rect) pieces.push({ ...rect, text: item.str.slice(start, end) });
    }
    return pieces;
  }

  /**
   * A hit's marks, all in one group of the hit's own: placed on the engine's glyphs of the hit (one
   * per line, or per glyph where glyphs are turned), or, where the engine's text of the page does
   * not hold it, one per text item it runs through, where the text layer puts it.
   */
  #marksFor(
    matches: readonly FindMatch[],
    nextGroup: () => number,
    glyphs: ReadonlyMap<number, PageGlyphs> = new Map(),
  ): TextMarkData[] {
    const marks: TextMarkData[] = [];
    for (const match of matches) {
      const pieces = this.#roughPieces(match);
      const page = glyphs.get(match.page);
      const snapped = page ? snapText(page, match.text, pieces) : null;
      const placed = snapped ? snapped.rects : pieces;
      if (placed.length === 0) continue;
      const phrase = placed.length > 1 ? match.text.split(/\s+/u).join(" ").trim() : undefined;
      const group = nextGroup();
      for (const { text, x, y, width, height } of placed) {
        marks.push({ kind: "text", group, textToBlank: text, page: match.page, x, y, width, height, ...(phrase ? { phrase } : {}) });
      }
    }
    return marks;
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
    const end = Math.min(this.matches.length, this.#rowsShown + HIT_ROWS_PER_BATCH);
    for (let index = this.#rowsShown; index < end; index++) {
      const match = this.matches[index];
      const row = hitRow(this.textCache.get(match.page) ?? [], match);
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
      page.textContent = `p. ${row.page}`;
      const context = doc.createElement("span");
      context.className = "hit-context";
      const found = doc.createElement("b");
      found.textContent = row.text;
      context.append(row.before ? `${row.before} ` : "", found, row.after ? ` ${row.after}` : "");
      line.append(box, page, context);
      hitsList.append(line);
    }
    this.#rowsShown = end;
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
    for (const [span, content] of this.#saved) span.replaceChildren(...content);
    this.#saved.clear();
    this.#drawn++;
    this.elements.glyphBoxes.replaceChildren();
    this.elements.glyphBoxes.classList.remove(ON_GLYPHS);
  }

  #setCount(text: string, notFound = false): void {
    this.elements.count.textContent = text;
    this.elements.count.classList.toggle("not-found", notFound);
  }
}
