// Undo and redo of the marks list. Undo keeps its rule (the newest mark of the current page, or
// of the list, with its group); when the list is empty it gives back what the last "Clear all"
// removed. Redo gives back the list as it was before the last undo; any other change of the list
// drops what could be redone. The lists kept hold the marks themselves: a mark given back keeps
// its id.
import type { Mark, MarksList } from "./marks";

interface Snapshot {
  marks: readonly Mark[];
  cleared: readonly (readonly Mark[])[];
}

export class MarksHistory {
  /** Lists emptied by "Clear all", newest last. */
  #cleared: (readonly Mark[])[] = [];
  /** The state before each undo, newest last. */
  #redo: Snapshot[] = [];

  constructor(private readonly marks: MarksList) {}

  get canUndo(): boolean {
    return !this.marks.isEmpty || this.#cleared.length > 0;
  }

  get canRedo(): boolean {
    return this.#redo.length > 0;
  }

  /** A change made by the user (a mark added or deleted): nothing is left to redo. */
  changed(): void {
    this.#redo = [];
  }

  /** A new document or an applied list: no history at all. */
  reset(): void {
    this.#cleared = [];
    this.#redo = [];
  }

  clearAll(): boolean {
    if (this.marks.isEmpty) return false;
    this.#cleared.push([...this.marks.all]);
    this.#redo = [];
    this.marks.clear();
    return true;
  }

  undo(currentPage: number): boolean {
    const before = this.#snapshot();
    if (!this.marks.isEmpty) {
      if (!this.marks.undo(currentPage)) return false;
    } else {
      const restored = this.#cleared.pop();
      if (!restored) return false;
      this.marks.replaceAll(restored);
    }
    this.#redo.push(before);
    return true;
  }

  redo(): boolean {
    const state = this.#redo.pop();
    if (!state) return false;
    this.marks.replaceAll(state.marks);
    this.#cleared = [...state.cleared];
    return true;
  }

  #snapshot(): Snapshot {
    return { marks: [...this.marks.all], cleared: [...this.#cleared] };
  }
}
