// The marks panel: every mark of the list by page, with its kind, its text or its size, a jump
// to it and a delete, and the count of each page. The rows come from a pure function; the panel
// only draws them and reports the user's clicks.
import type { Mark, MarkData, MarkId } from "./marks";

export interface PanelRow {
  /** The mark's id in the marks list. */
  id: MarkId;
  kind: "Text" | "Area";
  label: string;
  /** The reason code drawn in the mark's box; "" for none. */
  code: string;
}

export interface PanelPage {
  page: number;
  rows: PanelRow[];
}

/** Size of a drawn area in the page's units (points), e.g. "120 × 40 pt". */
function sizeLabel(mark: MarkData): string {
  return `${Math.round(mark.width)} \u00d7 ${Math.round(mark.height)} pt`;
}

/** The marks grouped by page (ascending), in list order within a page. */
export function panelPages(marks: readonly Mark[]): PanelPage[] {
  const pages = new Map<number, PanelRow[]>();
  for (const mark of marks) {
    const rows = pages.get(mark.page) ?? [];
    rows.push({
      id: mark.id,
      kind: mark.kind === "text" ? "Text" : "Area",
      label: mark.kind === "text" ? mark.textToBlank || "All text of a line" : sizeLabel(mark),
      code: mark.code ?? "",
    });
    pages.set(mark.page, rows);
  }
  return [...pages.entries()].sort((a, b) => a[0] - b[0]).map(([page, rows]) => ({ page, rows }));
}

export interface MarksPanelElements {
  panel: HTMLElement;
  list: HTMLElement;
  closeButton: HTMLElement;
  /** Shows or hides the panel. */
  toggleButton: HTMLElement;
}

export interface MarksPanelActions {
  jump(id: MarkId): void;
  remove(id: MarkId): void;
  /** The user gave the mark a reason code ("" takes it away). */
  setCode(id: MarkId, code: string): void;
}

/** The id of the `<datalist>` of the reason codes from the settings, offered in every code box. */
export const CODE_LIST_ID = "reason-code-list";

/** Rows drawn at once; more are added as the list is scrolled to its end. */
const ROWS_PER_BATCH = 100;

export class MarksPanel {
  #pages: PanelPage[] = [];
  #shown = 0;

  constructor(
    private readonly el: MarksPanelElements,
    private readonly actions: MarksPanelActions,
  ) {
    el.closeButton.addEventListener("click", () => this.setVisible(false));
    el.toggleButton.addEventListener("click", () => this.setVisible(el.panel.hidden));
    el.list.addEventListener("scroll", () => {
      const list = el.list;
      if (list.scrollTop + list.clientHeight >= list.scrollHeight - 40) this.#more();
    });
    el.list.addEventListener("change", (event) => {
      const input = event.target instanceof HTMLInputElement && event.target.classList.contains("mark-code") ? event.target : null;
      const id = Number(input?.dataset.markId);
      if (input && Number.isInteger(id)) this.actions.setCode(id, input.value);
    });
    el.list.addEventListener("click", (event) => {
      // A click into a code box edits the code; it does not jump to the mark.
      if (event.target instanceof HTMLInputElement) return;
      const target = event.target instanceof Element ? event.target.closest<HTMLElement>("[data-mark-id]") : null;
      if (!target) return;
      const id = Number(target.dataset.markId);
      if (!Number.isInteger(id)) return;
      if (target.classList.contains("mark-del")) this.actions.remove(id);
      else this.actions.jump(id);
    });
  }

  get visible(): boolean {
    return !this.el.panel.hidden;
  }

  setVisible(visible: boolean): void {
    this.el.panel.hidden = !visible;
    this.el.toggleButton.classList.toggle("active", visible);
  }

  /** Draws the list afresh from the marks. */
  update(marks: readonly Mark[], currentPage: number): void {
    this.#pages = panelPages(marks);
    this.#shown = 0;
    const list = this.el.list;
    const scroll = list.scrollTop;
    list.replaceChildren();
    if (this.#pages.length === 0) {
      const empty = list.ownerDocument.createElement("div");
      empty.className = "marks-empty";
      empty.textContent = "No marks yet";
      list.append(empty);
      return;
    }
    this.#more(currentPage);
    list.scrollTop = scroll;
  }

  /** Appends the next batch of rows. */
  #more(currentPage?: number): void {
    const doc = this.el.list.ownerDocument;
    let budget = ROWS_PER_BATCH;
    let seen = 0;
    for (const { page, rows } of this.#pages) {
      if (budget <= 0) break;
      if (seen + rows.length <= this.#shown) {
        seen += rows.length;
        continue;
      }
      let section = this.el.list.querySelector<HTMLElement>(`section[data-page="${page}"]`);
      if (!section) {
        section = doc.createElement("section");
        section.dataset.page = String(page);
        const heading = doc.createElement("div");
        heading.className = "marks-page";
        heading.classList.toggle("current", page === currentPage);
        heading.textContent = `Page ${page}`;
        const count = doc.createElement("span");
        count.className = "marks-page-count";
        count.textContent = String(rows.length);
        heading.append(count);
        section.append(heading);
        this.el.list.append(section);
      }
      for (const row of rows.slice(this.#shown - seen, this.#shown - seen + budget)) {
        section.append(this.#row(row));
        this.#shown++;
        budget--;
      }
      seen += rows.length;
    }
  }

  #row(row: PanelRow): HTMLElement {
    const doc = this.el.list.ownerDocument;
    const line = doc.createElement("div");
    line.className = "mark-row";
    line.dataset.markId = String(row.id);
    line.title = "Show";
    const kind = doc.createElement("span");
    kind.className = `mark-kind ${row.kind === "Text" ? "kind-text" : "kind-area"}`;
    kind.textContent = row.kind;
    const label = doc.createElement("span");
    label.className = "mark-label";
    label.textContent = row.label;
    const code = doc.createElement("input");
    code.type = "text";
    code.className = "mark-code";
    code.dataset.markId = String(row.id);
    code.setAttribute("list", CODE_LIST_ID);
    code.placeholder = "Code";
    code.title = "Reason code shown in the box";
    code.value = row.code;
    code.maxLength = 40;
    const remove = doc.createElement("button");
    remove.type = "button";
    remove.className = "mark-del";
    remove.dataset.markId = String(row.id);
    remove.title = "Delete";
    remove.textContent = "\u00d7";
    line.append(kind, label, code, remove);
    return line;
  }
}
