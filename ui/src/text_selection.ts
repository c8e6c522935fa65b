// Marking text in select mode: a drag within a line keeps the browser's own selection and marks
// the selected characters of each text item; a drag across lines becomes a band that takes whole
// items; a double click marks the word (or the item) under the pointer; select-all marks all text
// of the page. Marks with a text are placed on the engine's glyphs of that text before they are
// handed to the host: the text layer only shows where the characters roughly are.
import { errorText } from "./bridge";
import type { EngineGlyphs, PageGlyphs } from "./engine_glyphs";
import type { Mode } from "./events";
import { snapMarks } from "./glyph_snap";
import { bandThreshold, DEFAULT_LINE_HEIGHT, inBand, movedEnough, nearBand, usableBox, type Point } from "./mark_geometry";
import type { MarksList, TextMarkData } from "./marks";
import type { ClientBox, PageCoords } from "./page_coords";
import { mergeRunsIntoLines, validRuns } from "./select_all";
import type { PdfRect } from "./view_utils";
import type { PdfViewer } from "./viewer";

type Invoke = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;

export interface TextSelectionHost {
  mode(): Mode;
  /** New marks of one user action: a selection, a double click or a select-all. */
  addText(marks: TextMarkData[], action: "mark" | "select all"): void;
}

/** The class of band-highlighted text items; the same colour as the native selection. */
const BAND_CLASS = "pdf-sel";

const round1 = (value: number) => Math.round(value * 10) / 10;

export class TextSelection {
  /** Press point (client), flags and the band threshold (CSS pixels). */
  #press: Point | null = null;
  #pressing = false;
  #band = false;
  #threshold = DEFAULT_LINE_HEIGHT / 2;
  #highlighted: HTMLElement[] = [];

  constructor(
    private readonly textLayer: HTMLElement,
    private readonly viewer: Pick<PdfViewer, "currentPage" | "document" | "fileArgs">,
    private readonly marks: Pick<MarksList, "nextGroup">,
    private readonly coords: PageCoords,
    private readonly invoke: Invoke,
    private readonly glyphs: Pick<EngineGlyphs, "page">,
    private readonly host: TextSelectionHost,
  ) {
    textLayer.addEventListener("mousedown", (event) => this.#onPress(event));
    textLayer.addEventListener("dblclick", (event) => this.#onDoubleClick(event));
    const doc = textLayer.ownerDocument;
    doc.addEventListener("mousemove", (event) => this.#onDrag(event));
    doc.addEventListener("mouseup", (event) => this.#onRelease(event));
  }

  /** A new page or document: no selection in progress. */
  reset(): void {
    this.#pressing = false;
    this.#band = false;
    this.#clearHighlight();
  }

  /**
   * Marks all text of the current page: one mark per line from the back end's text runs, or,
   * when it has none or fails, one per text item of the layer. The marks belong to the page
   * that was asked for, even if the user moved on while the back end worked.
   */
  async selectAll(): Promise<void> {
    const document = this.viewer.document;
    const file = this.viewer.fileArgs();
    if (!document || !file || this.host.mode() !== "select") return;
    const page = this.viewer.currentPage;
    const group = this.marks.nextGroup();
    let runs: PdfRect[] = [];
    try {
      runs = validRuns(await this.invoke("get_ctrl_a_marks", { ...file, page }));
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
    await this.#place(made, "select all");
  }

  /**
   * Hands new marks to the host once those with a text lie on the engine's glyphs of it; when the
   * engine cannot read the page they keep the text layer's places. Marks made for a document
   * that has since been replaced are dropped.
   */
  async #place(made: TextMarkData[], action: "mark" | "select all"): Promise<void> {
    const document = this.viewer.document;
    let page: PageGlyphs | null = null;
    if (made.some((mark) => mark.textToBlank)) {
      try {
        page = await this.glyphs.page(made[0].page);
      } catch (error) {
        console.warn("[marks] the engine's glyphs could not be read:", errorText(error));
      }
    }
    if (this.viewer.document !== document) return;
    this.host.addText(page ? snapMarks(page, made) : made, action);
  }

  #textItems(): HTMLElement[] {
    return [...this.textLayer.children].filter((child): child is HTMLElement => child.tagName === "SPAN");
  }

  #itemAt(x: number, y: number, fallback: EventTarget | null): HTMLElement | null {
    const doc = this.textLayer.ownerDocument;
    const caret = doc.caretRangeFromPoint?.(x, y);
    const node = caret?.startContainer ?? (fallback instanceof Node ? fallback : null);
    const element = node instanceof Element ? node : node?.parentElement;
    const span = element?.closest("span");
    // Only the layer's own spans are text items.
    let item: Element | null | undefined = span;
    while (item && item.parentElement !== this.textLayer) item = item.parentElement;
    return item instanceof HTMLElement && item.tagName === "SPAN" ? item : null;
  }

  #onPress(event: MouseEvent): void {
    if (event.button !== 0 || this.host.mode() !== "select") return;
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
    this.textLayer.classList.remove("band");
  }

  #onDrag(event: MouseEvent): void {
    if (!this.#pressing || !this.#press || (event.buttons & 1) === 0 || this.host.mode() !== "select") return;
    const dy = Math.abs(event.clientY - this.#press.y);
    if (!this.#band) {
      if (dy <= this.#threshold) return;
      this.#band = true;
      // From here on whole items are taken; the browser's selection would only confuse the picture.
      this.textLayer.classList.add("band");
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
    this.textLayer.ownerDocument.getSelection()?.removeAllRanges();
  }

  #onRelease(event: MouseEvent): void {
    if (!this.#pressing) return;
    this.#pressing = false;
    const press = this.#press;
    const band = this.#band;
    this.#band = false;
    this.textLayer.classList.remove("band");
    const release = { x: event.clientX, y: event.clientY };
    if (!press || !movedEnough(press, release) || this.host.mode() !== "select") {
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
    if (made.length === 0) return;
    void this.#place(made, "mark");
    console.log(
      "[marks selected]",
      made.map((m) => ({
        text: m.textToBlank,
        x: round1(m.x),
        y: round1(m.y),
        width: round1(m.width),
        height: round1(m.height),
      })),
    );
  }

  /** One mark per text item that the native selection touches, cut to the selected characters. */
  #marksFromSelection(y1: number, y2: number, group: number): TextMarkData[] {
    const selection = this.textLayer.ownerDocument.getSelection();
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
    if (this.host.mode() !== "select") return;
    let text = "";
    let box: ClientBox | null = null;
    const selection = this.textLayer.ownerDocument.getSelection();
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
    console.log("[dblclick mark]", mark.textToBlank);
    void this.#place([mark], "mark");
  }

  /** A text mark from an item's text and client box; null when the text is blank or the box too small. */
  #textMark(text: string, box: ClientBox, group: number): TextMarkData | null {
    const trimmed = text.trim();
    if (!trimmed || !usableBox(box)) return null;
    const rect = this.coords.clientBoxToPdf(box);
    if (!rect) return null;
    return { kind: "text", group, textToBlank: trimmed, page: this.viewer.currentPage, ...rect };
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
