// The marks list: what the user has marked for redaction, in PDF user space. Pure state, no
// DOM; the marking tools and the apply flow change and read it through this module only.

export interface Mark {
  /** "text" for marks made by selecting text; absent on drawn areas. */
  type?: "text";
  /** All text marks of one user action share a group number (from 1). */
  group?: number;
  /** The selected text, trimmed; "" for select-all marks. */
  textToBlank?: string;
  /** 1-based page number. */
  page: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Area count: each distinct group counts once, each mark without a group (a drawn area) once.
 * The toolbar and the status bar speak of "areas" in this sense.
 */
export function areaCount(marks: readonly Mark[]): number {
  const groups = new Set<number>();
  let areas = 0;
  for (const mark of marks) {
    if (mark.group === undefined) areas++;
    else groups.add(mark.group);
  }
  return areas + groups.size;
}

function areas(count: number): string {
  return `${count} area${count === 1 ? "" : "s"}`;
}

export const HINT_START = "\u270f\ufe0f  Click and drag on the PDF to mark areas for redaction";

/** The texts of the marks badge and the hint line for a total and the current page's count. */
export function marksStatusTexts(total: number, here: number): { badge: string; hint: string } {
  if (total === 0) return { badge: "", hint: HINT_START };
  return {
    badge: `${areas(total)} marked`,
    hint: here > 0 ? `${areas(here)} on this page \u2014 navigate or click Apply` : `${areas(total)} marked on other pages`,
  };
}

export class MarksList {
  #marks: Mark[] = [];
  #groupCounter = 0;

  get all(): readonly Mark[] {
    return this.#marks;
  }

  get isEmpty(): boolean {
    return this.#marks.length === 0;
  }

  onPage(page: number): Mark[] {
    return this.#marks.filter((mark) => mark.page === page);
  }

  /** The next group number; every user action that makes text marks takes one, even if it then makes none. */
  nextGroup(): number {
    return ++this.#groupCounter;
  }

  add(...marks: Mark[]): void {
    this.#marks.push(...marks);
  }

  removeAt(index: number): void {
    if (index >= 0 && index < this.#marks.length) this.#marks.splice(index, 1);
  }

  removeGroup(group: number): void {
    this.#marks = this.#marks.filter((mark) => mark.group !== group);
  }

  clear(): void {
    this.#marks = [];
  }

  /** The whole list at once (undo and redo give back an earlier list). */
  replaceAll(marks: readonly Mark[]): void {
    this.#marks = [...marks];
  }

  /**
   * Undo: the last mark of the current page, or failing that the last mark of the list; a
   * grouped mark goes with its whole group. False when there was nothing to undo.
   */
  undo(currentPage: number): boolean {
    if (this.#marks.length === 0) return false;
    let index = this.#marks.findLastIndex((mark) => mark.page === currentPage);
    if (index < 0) index = this.#marks.length - 1;
    const target = this.#marks[index];
    if (target.group !== undefined) this.removeGroup(target.group);
    else this.removeAt(index);
    return true;
  }

  /** Area counts of the whole list and of one page. */
  counts(currentPage: number): { total: number; here: number } {
    return { total: areaCount(this.#marks), here: areaCount(this.onPage(currentPage)) };
  }

  /** The text `dumpMarks` logs after "Marks:". */
  dump(): string {
    return JSON.stringify(this.#marks, null, 2);
  }
}
