// What the check after apply reads with pdf.js: the marked texts before apply, and after it the
// result's text items on the marked pages and its texts outside the pages.
import type { PDFDocumentProxy } from "pdfjs-dist";
import { glyphBox } from "./glyph_boxes";
import { markedText, type MarkData } from "./marks";
import { pageItems, type PageItem } from "./page_text";
import { textUnder, type AppliedMark, type CheckItem, type PageTexts, type Place } from "./result_check";
import { itemsText, withoutCodes, withoutRuns, type DrawnCode, type MarkedRun } from "./text_compare";

function checkItems(items: readonly PageItem[]): CheckItem[] {
  return items.map((item) => ({
    str: item.str,
    boxes: [...item.str].length === item.str.length
      ? Array.from(item.str, (_, i) => glyphBox(item, i, i + 1, item.measure, item.ascent))
      : // Characters outside the basic plane: the item's whole box stands for each.
        Array.from(item.str, () => glyphBox(item, 0, item.str.length, item.measure, item.ascent)),
  }));
}

/** The text items of the given pages, with a box per character. */
export async function pagesItems(document: PDFDocumentProxy, pages: Iterable<number>): Promise<Map<number, CheckItem[]>> {
  const found = new Map<number, CheckItem[]>();
  for (const page of pages) {
    if (page < 1 || page > document.numPages) continue;
    const content = await (await document.getPage(page)).getTextContent();
    found.set(page, checkItems(pageItems(content)));
  }
  return found;
}

/**
 * The marks with the text each covers: a selection's own text, or for drawn areas and
 * select-all lines the text pdf.js finds under them in the document before apply.
 */
export async function appliedMarks(document: PDFDocumentProxy, marks: readonly MarkData[]): Promise<AppliedMark[]> {
  const needText = new Set(marks.filter((mark) => !markedText(mark)).map((mark) => mark.page));
  const items = await pagesItems(document, needText);
  return marks.map((mark) => ({
    page: mark.page,
    x: mark.x,
    y: mark.y,
    width: mark.width,
    height: mark.height,
    text: markedText(mark) || textUnder(items.get(mark.page) ?? [], mark).map((run) => run.text).join(" "),
    ...(mark.code ? { code: mark.code } : {}),
  }));
}

/**
 * The marked runs of each page whose marks all carry their text (selections and find hits): only
 * there is it known which characters should go. Pages with drawn areas or select-all lines are
 * left to the check under the marks.
 */
export function markedRuns(marks: readonly MarkData[]): Map<number, MarkedRun[]> {
  const runs = new Map<number, MarkedRun[]>();
  const passed = new Set<number>();
  for (const mark of marks) {
    if (mark.kind !== "text" || !mark.textToBlank) {
      passed.add(mark.page);
      continue;
    }
    const list = runs.get(mark.page) ?? [];
    list.push({ text: mark.textToBlank, rect: { x: mark.x, y: mark.y, width: mark.width, height: mark.height } });
    runs.set(mark.page, list);
  }
  for (const page of passed) runs.delete(page);
  return runs;
}

/** A marked page as the engine reads it (get_kept_text): its text less the runs asked for. */
export interface KeptPage {
  page: number;
  text: string;
  /** Runs asked for that the page's text does not hold. */
  unmatched: number;
}

type Invoke = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;

/**
 * The engine's text of each page of `runs` in the compared form, with that page's runs taken out
 * where their marks lie: the same rule as withoutRuns, on the engine's glyphs. Only the texts cross
 * the bridge, so a check of hundreds of marked pages stays quick. After apply the runs are empty:
 * the output's whole text.
 */
export async function engineKeptText(
  invoke: Invoke,
  file: { filePath: string; password?: string },
  runs: ReadonlyMap<number, readonly MarkedRun[]>,
): Promise<Map<number, KeptPage>> {
  const found = new Map<number, KeptPage>();
  if (runs.size === 0) return found;
  const pages = [...runs].map(([page, list]) => ({
    page,
    runs: list.map(({ text, rect, inside }) => ({ text, x: rect.x, y: rect.y, width: rect.width, height: rect.height, ...(inside ? { inside } : {}) })),
  }));
  const answer = await invoke<{ pages?: unknown }>("get_kept_text", { ...file, pages });
  for (const entry of Array.isArray(answer?.pages) ? (answer.pages as Partial<KeptPage>[]) : []) {
    if (typeof entry?.page === "number" && typeof entry.text === "string" && typeof entry.unmatched === "number") {
      found.set(entry.page, { page: entry.page, text: entry.text, unmatched: entry.unmatched });
    }
  }
  return found;
}

/**
 * What the engine takes out of its reading of the output's `pages`: the reason codes drawn in the
 * boxes there, each only where it lies wholly in its box (a code that did not fit is not missed).
 */
export function codeRuns(pages: Iterable<number>, codes: ReadonlyMap<number, readonly DrawnCode[]>): Map<number, MarkedRun[]> {
  return new Map([...pages].map((page) => [page, (codes.get(page) ?? []).map(({ code, rect }) => ({ text: code, rect, inside: true }))]));
}

/** Each reader's texts of a marked page, where that reader read it before and after apply. */
export function pageTexts(
  runs: ReadonlyMap<number, readonly MarkedRun[]>,
  items: { before: ReadonlyMap<number, readonly CheckItem[]>; after: ReadonlyMap<number, readonly CheckItem[]> },
  engine: { before: ReadonlyMap<number, KeptPage>; after: ReadonlyMap<number, KeptPage> },
  codes: ReadonlyMap<number, readonly DrawnCode[]> = new Map(),
): PageTexts[] {
  const texts: PageTexts[] = [];
  for (const [page, list] of runs) {
    const itemsBefore = items.before.get(page);
    const itemsAfter = items.after.get(page);
    if (itemsBefore && itemsAfter) {
      const { kept, unmatched } = withoutRuns(itemsText(itemsBefore), list);
      const after = withoutCodes(itemsText(itemsAfter), codes.get(page) ?? []).chars;
      texts.push({ page, reader: "pdf.js", expected: kept, unmatched, after });
    }
    // The engine took the codes out of its reading of the output already (codeRuns).
    const engineBefore = engine.before.get(page);
    const engineAfter = engine.after.get(page);
    if (engineBefore && engineAfter) {
      texts.push({ page, reader: "engine", expected: engineBefore.text, unmatched: engineBefore.unmatched, after: engineAfter.text });
    }
  }
  return texts;
}

function stringsOf(value: unknown): string[] {
  if (typeof value === "string") return [value];
  if (Array.isArray(value)) return value.flatMap(stringsOf);
  return [];
}

/** Texts outside the pages: outline titles, annotation contents, field values, information, attachments. */
export async function documentPlaces(document: PDFDocumentProxy): Promise<Place[]> {
  const places: Place[] = [];
  const add = (where: string, value: unknown) => {
    for (const text of stringsOf(value)) if (text.trim()) places.push({ where, text });
  };
  const quietly = async <T>(work: () => Promise<T>): Promise<T | null> => {
    try {
      return await work();
    } catch {
      return null;
    }
  };

  type Outline = { title?: string; items?: Outline[] };
  const walk = (nodes: Outline[] | null | undefined) => {
    for (const node of nodes ?? []) {
      add("Bookmark", node.title);
      walk(node.items);
    }
  };
  walk((await quietly(() => document.getOutline())) as Outline[] | null);

  for (let page = 1; page <= document.numPages; page++) {
    const annotations = (await quietly(async () => (await document.getPage(page)).getAnnotations())) ?? [];
    for (const annotation of annotations as Record<string, unknown>[]) {
      const where = `Annotation on page ${page}`;
      add(where, (annotation.contentsObj as { str?: string } | undefined)?.str);
      add(where, (annotation.titleObj as { str?: string } | undefined)?.str);
      add(where, annotation.alternativeText);
      add(where, annotation.fieldValue);
    }
  }

  const fields = (await quietly(() => document.getFieldObjects())) as Record<string, { value?: unknown }[]> | null;
  for (const [name, objects] of Object.entries(fields ?? {})) {
    for (const object of objects) add(`Form field ${name}`, object.value);
  }

  const metadata = await quietly(() => document.getMetadata());
  const info = (metadata?.info ?? {}) as Record<string, unknown>;
  for (const [key, value] of Object.entries(info)) {
    if (key === "Custom" && value && typeof value === "object") {
      for (const [custom, text] of Object.entries(value)) add(`Document information (${custom})`, text);
    } else if (typeof value === "string") {
      add(`Document information (${key})`, value);
    }
  }
  const xmp = metadata?.metadata as { getAll?: () => Record<string, unknown> } | null | undefined;
  for (const value of Object.values(xmp?.getAll?.() ?? {})) add("XMP metadata", value);

  const attachments = (await quietly(() => document.getAttachments())) as Record<
    string,
    { filename?: string; description?: string }
  > | null;
  for (const [name, attachment] of Object.entries(attachments ?? {})) {
    add("Attachment", attachment.filename ?? name);
    add("Attachment", attachment.description);
  }
  return places;
}

/** The reason codes the marks put in their boxes, by page. */
export function drawnCodes(marks: readonly MarkData[]): Map<number, DrawnCode[]> {
  const codes = new Map<number, DrawnCode[]>();
  for (const mark of marks) {
    if (!mark.code) continue;
    const list = codes.get(mark.page) ?? [];
    list.push({ code: mark.code, rect: { x: mark.x, y: mark.y, width: mark.width, height: mark.height } });
    codes.set(mark.page, list);
  }
  return codes;
}
