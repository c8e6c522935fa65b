// Where the engine reads each glyph: `get_page_glyphs` answers a page's text in content order and
// every glyph's box as four corners in user space. This is the geometry the engine removes text
// by, so marks are placed from it rather than from the text layer, whose stand-in fonts drift
// along a line where the PDF's font is not embedded. Pages are asked for a few at a time and kept
// for the open file.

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

/** The ranges of PAGES_PER_CALL pages that hold `pages`, within 1..count: [first, last] each. */
export function chunksFor(pages: Iterable<number>, count: number, size = PAGES_PER_CALL): [number, number][] {
  const starts = new Set<number>();
  for (const page of pages) {
    if (!Number.isInteger(page) || page < 1 || page > count) continue;
    starts.add(Math.floor((page - 1) / size) * size + 1);
  }
  return [...starts].sort((a, b) => a - b).map((first) => [first, Math.min(count, first + size - 1)]);
}

/** The engine's glyphs of the open file, read in ranges on first use and kept until the file changes. */
export class EngineGlyphs {
  #key = "";
  #chunks = new Map<number, Promise<PageGlyphs[]>>();

  constructor(
    private readonly invoke: Invoke,
    /** The open file and its page count, or null when none is open. */
    private readonly open: () => { file: GlyphFile; pageCount: number } | null,
  ) {}

  /** Forgets every page read (a new document, or the same path written again). */
  clear(): void {
    this.#key = "";
    this.#chunks.clear();
  }

  /** The given pages of the open file; a page the engine could not read is missing from the map. */
  async pages(pages: Iterable<number>): Promise<Map<number, PageGlyphs>> {
    const open = this.open();
    const found = new Map<number, PageGlyphs>();
    if (!open) return found;
    const key = `${open.file.filePath}\u0000${open.pageCount}`;
    if (key !== this.#key) {
      this.clear();
      this.#key = key;
    }
    const wanted = new Set(pages);
    const chunks = chunksFor(wanted, open.pageCount).map(([first, last]) => {
      let chunk = this.#chunks.get(first);
      if (!chunk) {
        chunk = readPageGlyphs(this.invoke, open.file, first, last);
        this.#chunks.set(first, chunk);
        // A failed read is asked again next time.
        chunk.catch(() => {
          if (this.#chunks.get(first) === chunk) this.#chunks.delete(first);
        });
      }
      return chunk;
    });
    for (const chunk of await Promise.all(chunks)) {
      for (const page of chunk) if (wanted.has(page.page)) found.set(page.page, page);
    }
    return found;
  }

  /** One page of the open file, or null. */
  async page(page: number): Promise<PageGlyphs | null> {
    return (await this.pages([page])).get(page) ?? null;
  }
}
