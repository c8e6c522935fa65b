// Find matching: pure functions over the cached text of the document's pages. A query is plain
// text (with match-case and whole-word options), a built-in pattern or a regular expression;
// every occurrence on a page is one hit. A page is searched as the text a reader sees: its items
// in content order, a line end after each item that ends a line. Items are how the file happens
// to cut its text (a ligature, a kerned pair or each word of an OCR layer can be an item of its
// own), so a hit may run through several of them; the blanks of a typed term match any run of
// white space, a line end included, and a typed term also finds its letter-spaced form.
import { patternById } from "./patterns";

export type FindQuery =
  | { kind: "text"; text: string; matchCase?: boolean; wholeWord?: boolean }
  | { kind: "pattern"; id: string }
  | { kind: "regex"; source: string; matchCase?: boolean };

/** A text item as find reads it. */
export interface FindItem {
  str: string;
  /** The item ends its line. */
  hasEOL?: boolean;
}

/** The piece of a hit inside one text item: the characters [start, end) of item `item`. */
export interface FindPart {
  item: number;
  start: number;
  end: number;
}

/** One occurrence: its page and its pieces, one per text item it runs through (blank ones left out). */
export interface FindMatch {
  page: number;
  parts: FindPart[];
  /** The characters found (a line end between items reads as "\n"). */
  text: string;
}

export interface Matcher {
  /** The occurrences in one text, left to right, not overlapping, never empty. */
  occurrences(text: string): { start: number; end: number }[];
}

function escapeRegex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const WORD_BEFORE = String.raw`(?<![\p{L}\p{N}_])`;
const WORD_AFTER = String.raw`(?![\p{L}\p{N}_])`;

function regexMatcher(regex: RegExp, valid?: (text: string) => boolean): Matcher {
  return {
    occurrences(text) {
      const found: { start: number; end: number }[] = [];
      const re = new RegExp(regex.source, regex.flags.includes("g") ? regex.flags : regex.flags + "g");
      for (let m = re.exec(text); m; m = re.exec(text)) {
        if (m[0].length === 0) {
          re.lastIndex++;
          continue;
        }
        if (!valid || valid(m[0])) found.push({ start: m.index, end: m.index + m[0].length });
      }
      return found;
    },
  };
}

/**
 * The matcher of a query, null for a query that finds nothing (blank text), or an error text for
 * a regular expression that does not compile.
 */
export function compileQuery(query: FindQuery): Matcher | null | { error: string } {
  switch (query.kind) {
    case "text": {
      const term = query.text.trim();
      if (!term) return null;
      const words = term.split(/\s+/u);
      let source = words.map(escapeRegex).join(String.raw`\s+`);
      // Text set with character spacing reads with a blank between every two characters
      // ("7 7 3 0 4 1 8"): the term is found there too, spread the same way.
      if (words.some((word) => [...word].length > 1)) {
        const spread = words.map((word) => [...word].map(escapeRegex).join(String.raw`\s`)).join(String.raw`\s+`);
        source = `(?:${source}|${spread})`;
      }
      if (query.wholeWord) source = WORD_BEFORE + source + WORD_AFTER;
      return regexMatcher(new RegExp(source, query.matchCase ? "gu" : "giu"));
    }
    case "pattern": {
      const pattern = patternById(query.id);
      return pattern ? regexMatcher(pattern.regex, pattern.valid) : null;
    }
    case "regex": {
      if (!query.source) return null;
      try {
        return regexMatcher(new RegExp(query.source, query.matchCase ? "gu" : "giu"));
      } catch (error) {
        return { error: `Invalid expression: ${error instanceof Error ? error.message : String(error)}` };
      }
    }
  }
}

/** A page's items as one text, and where each item's characters start in it. */
export function pageText(items: readonly FindItem[]): { text: string; starts: number[] } {
  let text = "";
  const starts: number[] = [];
  for (const item of items) {
    starts.push(text.length);
    text += item.str;
    if (item.hasEOL) text += "\n";
  }
  return { text, starts };
}

/** The pieces of the characters [start, end) of a page's text, item by item; blank pieces left out. */
function partsOf(items: readonly FindItem[], starts: readonly number[], start: number, end: number): FindPart[] {
  const parts: FindPart[] = [];
  // The last item that starts at or before `start`.
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= start) low = middle;
    else high = middle - 1;
  }
  for (let item = low; item < items.length && starts[item] < end; item++) {
    const from = Math.max(start, starts[item]) - starts[item];
    const to = Math.min(end, starts[item] + items[item].str.length) - starts[item];
    if (to > from && items[item].str.slice(from, to).trim() !== "") parts.push({ item, start: from, end: to });
  }
  return parts;
}

/** Every occurrence on every page, pages ascending, in content order. */
export function findMatches(pages: ReadonlyMap<number, readonly FindItem[]>, matcher: Matcher): FindMatch[] {
  const matches: FindMatch[] = [];
  for (const page of [...pages.keys()].sort((a, b) => a - b)) {
    const items = pages.get(page) ?? [];
    const { text, starts } = pageText(items);
    for (const { start, end } of matcher.occurrences(text)) {
      const parts = partsOf(items, starts, start, end);
      if (parts.length > 0) matches.push({ page, parts, text: text.slice(start, end) });
    }
  }
  return matches;
}

/** An index moved by any step, wrapping at both ends. */
export function wrapIndex(index: number, count: number): number {
  return ((index % count) + count) % count;
}

/** A text cut at the given occurrences (sorted, not overlapping); `hit` is the occurrence's index or -1. */
export function splitAt(text: string, ranges: readonly { start: number; end: number }[]): { text: string; hit: number }[] {
  const parts: { text: string; hit: number }[] = [];
  let from = 0;
  ranges.forEach(({ start, end }, index) => {
    if (start < from || end > text.length) return;
    if (start > from) parts.push({ text: text.slice(from, start), hit: -1 });
    parts.push({ text: text.slice(start, end), hit: index });
    from = end;
  });
  if (from < text.length) parts.push({ text: text.slice(from), hit: -1 });
  return parts;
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
 * The row of a hit: up to `width` characters of its page's text on each side (cut at a word
 * where one is near), in one line.
 */
export function hitRow(items: readonly FindItem[], match: FindMatch, width = CONTEXT_CHARS): HitRow {
  const { text, starts } = pageText(items);
  const first = match.parts[0];
  const last = match.parts[match.parts.length - 1];
  const start = starts[first.item] + first.start;
  const end = starts[last.item] + last.end;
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
