// Find as the page sees it: the query the panel describes, the arguments the engine's `find_text`
// takes for it, and the hits it answers. The engine does the matching over its own reading of the
// pages (the text `get_page_glyphs` answers), so a hit's offsets, text and boxes are the engine's:
// the text it removes is the text that was found. The built-in patterns live there too; the page
// only knows their ids and names for the kind list.
import type { TextMarkData } from "./marks";
import type { PdfRect } from "./view_utils";

export type FindQuery =
  | { kind: "text"; text: string; matchCase?: boolean; wholeWord?: boolean }
  | { kind: "pattern"; id: string }
  | { kind: "regex"; source: string; matchCase?: boolean };

/** The built-in patterns the engine knows, as the kind list names them. */
export const FIND_PATTERNS: readonly { id: string; label: string }[] = [
  { id: "email", label: "E-mail addresses" },
  { id: "phone", label: "Telephone numbers" },
  { id: "iban", label: "IBANs" },
  { id: "card", label: "Payment card numbers" },
  { id: "date", label: "Dates" },
];

/** One line of a hit: its text and its boxes on the engine's glyphs (one per line, or per turned glyph). */
export interface FindPart {
  text: string;
  rects: PdfRect[];
}

/** One occurrence: its page, where it lies in the page's reading text (UTF-16), and its lines. */
export interface FindMatch {
  page: number;
  start: number;
  end: number;
  text: string;
  parts: FindPart[];
}

/**
 * The arguments of `find_text` for a query (without the file and the pages), or null for a query
 * that finds nothing (a blank term or expression): that one is not sent.
 */
export function findArgs(query: FindQuery): Record<string, unknown> | null {
  switch (query.kind) {
    case "text": {
      const term = query.text.trim();
      return term ? { kind: "text", query: term, matchCase: !!query.matchCase, wholeWord: !!query.wholeWord } : null;
    }
    case "pattern":
      return query.id ? { kind: "pattern", query: query.id } : null;
    case "regex":
      return query.source ? { kind: "regex", query: query.source, matchCase: !!query.matchCase } : null;
  }
}

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function rectOf(value: unknown): PdfRect | null {
  if (!Array.isArray(value) || value.length < 4 || !value.slice(0, 4).every(isNumber)) return null;
  const [x, y, width, height] = value as number[];
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

/** The hits of a `find_text` answer, pages ascending, each page's in reading order; malformed entries are left out. */
export function hitsOf(answer: unknown): FindMatch[] {
  const pages = (answer as { pages?: unknown } | null)?.pages;
  if (!Array.isArray(pages)) return [];
  const found: FindMatch[] = [];
  const sorted = (pages as { page?: unknown; hits?: unknown }[])
    .filter((entry) => entry && isNumber(entry.page) && Array.isArray(entry.hits))
    .sort((a, b) => (a.page as number) - (b.page as number));
  for (const entry of sorted) {
    for (const hit of entry.hits as { text?: unknown; start?: unknown; end?: unknown; parts?: unknown }[]) {
      if (!hit || typeof hit.text !== "string" || !isNumber(hit.start) || !isNumber(hit.end) || !Array.isArray(hit.parts)) {
        continue;
      }
      const parts: FindPart[] = [];
      for (const part of hit.parts as { text?: unknown; rects?: unknown }[]) {
        if (!part || typeof part.text !== "string" || !Array.isArray(part.rects)) continue;
        const rects = part.rects.map(rectOf).filter((rect): rect is PdfRect => rect !== null);
        if (rects.length > 0) parts.push({ text: part.text, rects });
      }
      if (parts.length > 0) found.push({ page: entry.page as number, start: hit.start, end: hit.end, text: hit.text, parts });
    }
  }
  return found;
}

/**
 * The hits' marks, each hit a group of its own (`nextGroup` numbers them): a mark per box of each
 * of its lines, blanking that line's text; a hit over several boxes carries its whole text, in one
 * line, as the group's phrase.
 */
export function marksOfHits(matches: readonly FindMatch[], nextGroup: () => number): TextMarkData[] {
  const marks: TextMarkData[] = [];
  for (const match of matches) {
    const boxes = match.parts.reduce((sum, part) => sum + part.rects.length, 0);
    if (boxes === 0) continue;
    const phrase = boxes > 1 ? match.text.split(/\s+/u).join(" ").trim() : undefined;
    const group = nextGroup();
    for (const part of match.parts) {
      for (const { x, y, width, height } of part.rects) {
        marks.push({ kind: "text", group, textToBlank: part.text, page: match.page, x, y, width, height, ...(phrase ? { phrase } : {}) });
      }
    }
  }
  return marks;
}

/** The page ranges a search of `count` pages asks for, `size` pages a call, as [first, last]. */
export function searchRanges(count: number, size: number): [number, number][] {
  const ranges: [number, number][] = [];
  for (let first = 1; first <= count; first += size) ranges.push([first, Math.min(count, first + size - 1)]);
  return ranges;
}

/** An index moved by any step, wrapping at both ends. */
export function wrapIndex(index: number, count: number): number {
  return ((index % count) + count) % count;
}

/** The text shown in the find panel for a query, for the "is this the same search" test. */
export function queryKey(query: FindQuery): string {
  switch (query.kind) {
    case "text":
      return JSON.stringify(["text", query.text.trim(), !!query.matchCase, !!query.wholeWord]);
    case "pattern":
      return JSON.stringify(["pattern", query.id]);
    case "regex":
      return JSON.stringify(["regex", query.source, !!query.matchCase]);
  }
}

/** A hit as the hits list shows it: its page, the text found, and a little of the text around it. */
export interface HitRow {
  page: number;
  text: string;
  before: string;
  after: string;
}

/** Characters of context on each side of a hit in the hits list. */
export const CONTEXT_CHARS = 24;

/** White space runs (line ends too) as one blank. */
const oneLine = (text: string) => text.replace(/\s+/gu, " ");

/**
 * The row of a hit: up to `width` characters of its page's reading text (`text`, empty when it
 * could not be read) on each side, cut at a word where one is near, in one line.
 */
export function hitRow(text: string, match: FindMatch, width = CONTEXT_CHARS): HitRow {
  const holds = match.end <= text.length && text.slice(match.start, match.end) === match.text;
  if (!holds) return { page: match.page, text: oneLine(match.text).trim(), before: "", after: "" };
  const { start, end } = match;
  let before = text.slice(Math.max(0, start - width), start);
  let after = text.slice(end, end + width);
  // A word cut by the window is left out, unless it is all there is.
  if (start - width > 0) before = before.replace(/^\S*\s/u, "") || before;
  if (end + width < text.length) after = after.replace(/\s\S*$/u, "") || after;
  return {
    page: match.page,
    text: oneLine(text.slice(start, end)),
    before: oneLine(before).trim(),
    after: oneLine(after).trim(),
  };
}
