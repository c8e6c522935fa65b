// What the check after apply reads with pdf.js: the marked texts before apply, and after it the
// result's text items on the marked pages and its texts outside the pages.
import type { PDFDocumentProxy } from "pdfjs-dist";
import { glyphBox } from "./glyph_boxes";
import { markedText, type MarkData } from "./marks";
import { pageItems, type PageItem } from "./page_text";
import type { PageGlyphs } from "./engine_glyphs";
import { textUnder, type AppliedMark, type CheckItem, type PageTexts, type Place } from "./result_check";
import { engineText, itemsText, withoutCodes, type DrawnCode, type MarkedRun } from "./text_compare";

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

/** Each reader's texts of a page before and after apply, where that reader has both. */
export function pageTexts(
  runs: ReadonlyMap<number, readonly MarkedRun[]>,
  items: { before: ReadonlyMap<number, readonly CheckItem[]>; after: ReadonlyMap<number, readonly CheckItem[]> },
  glyphs: { before: ReadonlyMap<number, PageGlyphs>; after: ReadonlyMap<number, PageGlyphs> },
  codes: ReadonlyMap<number, readonly DrawnCode[]> = new Map(),
): PageTexts[] {
  const texts: PageTexts[] = [];
  for (const [page, list] of runs) {
    const itemsBefore = items.before.get(page);
    const itemsAfter = items.after.get(page);
    if (itemsBefore && itemsAfter) {
      const after = withoutCodes(itemsText(itemsAfter), codes.get(page) ?? []);
      texts.push({ page, reader: "pdf.js", before: itemsText(itemsBefore), after, runs: list });
    }
    const glyphsBefore = glyphs.before.get(page);
    const glyphsAfter = glyphs.after.get(page);
    if (glyphsBefore && glyphsAfter) {
      const after = withoutCodes(engineText(glyphsAfter), codes.get(page) ?? []);
      texts.push({ page, reader: "engine", before: engineText(glyphsBefore), after, runs: list });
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
