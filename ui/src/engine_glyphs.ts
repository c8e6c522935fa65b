// Where the engine reads each glyph: `get_page_glyphs` answers a page's text in content order and
// every glyph's box as four corners in user space. This is the geometry the engine removes text
// by, so marks are placed from it rather than from the text layer, whose stand-in fonts drift
// along a line where the PDF's font is not embedded. The pages asked for are read, consecutive
// ones a few in one call, and kept for the open file.

/** [start, end, x0, y0, x1, y1, x2, y2, x3, y3, visible]: UTF-16 offsets into the page's text, then
 * the corners from the start of the baseline's descent counter-clockwise, then 1 or 0. */
export type GlyphRow = readonly number[];

/** One page as the engine reads it. */
export interface PageGlyphs {
  page: number;
  /** Glyph texts in content order, with " " at word breaks and "\n" at line breaks. */
  text: string;
  glyphs: readonly GlyphRow[];
}

/** The open file as the commands take it. */
export interface GlyphFile {
  filePath: string;
  password?: string;
}

type Invoke = <T = unknown>(name: string, args: Record<string, unknown>) => Promise<T>;

/** Pages asked for in one call. */
export const PAGES_PER_CALL = 8;

/** Fields of a glyph row: two offsets, eight coordinates, the visibility flag. */
const ROW_LENGTH = 11;

function validRow(row: unknown): row is GlyphRow {
  return (
    Array.isArray(row) &&
    row.length >= ROW_LENGTH &&
    row.every((value) => typeof value === "number" && Number.isFinite(value)) &&
    row[0] >= 0 &&
    row[1] >= row[0]
  );
}

/** The pages of an answer that are well formed; rows that are not are left out. */
export function pagesOf(answer: unknown): PageGlyphs[] {
  const pages = (answer as { pages?: unknown } | null)?.pages;
  if (!Array.isArray(pages)) return [];
  const found: PageGlyphs[] = [];
  for (const entry of pages as { page?: unknown; text?: unknown; glyphs?: unknown }[]) {
    if (!entry || typeof entry.page !== "number" || typeof entry.text !== "string") continue;
    const text = entry.text;
    const glyphs = Array.isArray(entry.glyphs)
      ? entry.glyphs.filter((row): row is GlyphRow => validRow(row) && row[1] <= text.length)
      : [];
    found.push({ page: entry.page, text, glyphs });
  }
  return found;
}

/** Reads pages first..last (1-based, inclusive) of a file. */
export async function readPageGlyphs(invoke: Invoke, file: GlyphFile, first: number, last: number): Promise<PageGlyphs[]> {
  return pagesOf(await invoke("get_page_glyphs", { ...file, firstPage: first, lastPage: last }));
}

/**
 * The calls that read `pages` (those within 1..count): runs of consecutive pages, at most `size`
 * pages each, as [first, last]. Only pages asked for are read: the answer is large (every glyph's
 * box) and crossing into the page costs more than reading.
 */
export function rangesFor(pages: Iterable<number>, count: number, size = PAGES_PER_CALL): [number, number][] {
  const wanted = [...new Set(pages)].filter((page) => Number.isInteger(page) && page >= 1 && page <= count).sort((a, b) => a - b);
  const ranges: [number, number][] = [];
  for (const page of wanted) {
    const last = ranges[ranges.length - 1];
    if (last && last[1] === page - 1 && page - last[0] < size) last[1] = page;
    else ranges.push([page, page]);
  }
  return ranges;
}

/** The engine's glyphs of the open file, read on first use and kept until the file changes. */
export class EngineGlyphs {
  #key = "";
  #pages = new Map<number, Promise<PageGlyphs | undefined>>();

  constructor(
    private readonly invoke: Invoke,
    /** The open file and its page count, or null when none is open. */
    private readonly open: () => { file: GlyphFile; pageCount: number } | null,
  ) {}

  /** Forgets every page read (a new document, or the same path written again). */
  clear(): void {
    this.#key = "";
    this.#pages.clear();
  }

  /** The given pages of the open file; a page the engine did not answer is missing from the map. */
  async pages(pages: Iterable<number>): Promise<Map<number, PageGlyphs>> {
    const open = this.open();
    const found = new Map<number, PageGlyphs>();
    if (!open) return found;
    const key = `${open.file.filePath}\u0000${open.pageCount}`;
    if (key !== this.#key) {
      this.clear();
      this.#key = key;
    }
    const wanted = [...new Set(pages)];
    const missing = wanted.filter((page) => !this.#pages.has(page));
    for (const [first, last] of rangesFor(missing, open.pageCount)) {
      const read = readPageGlyphs(this.invoke, open.file, first, last);
      for (let page = first; page <= last; page++) {
        const one = read.then((answer) => answer.find((entry) => entry.page === page));
        this.#pages.set(page, one);
        // A failed read is asked again next time.
        one.catch(() => {
          if (this.#pages.get(page) === one) this.#pages.delete(page);
        });
      }
    }
    for (const page of wanted) {
      const glyphs = await this.#pages.get(page);
      if (glyphs) found.set(page, glyphs);
    }
    return found;
  }

  /** One page of the open file, or null. */
  async page(page: number): Promise<PageGlyphs | null> {
    return (await this.pages([page])).get(page) ?? null;
  }
}
