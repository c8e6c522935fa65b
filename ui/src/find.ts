// Find matching: pure functions over the cached text of the document's pages. A query is plain
// text (with match-case and whole-word options), a built-in pattern or a regular expression;
// every occurrence inside a text item is one hit.
import { patternById } from "./patterns";

export type FindQuery =
  | { kind: "text"; text: string; matchCase?: boolean; wholeWord?: boolean }
  | { kind: "pattern"; id: string }
  | { kind: "regex"; source: string; matchCase?: boolean };

/** One occurrence: the page, the index of its text item and the characters [start, end) in it. */
export interface FindMatch {
  page: number;
  item: number;
  start: number;
  end: number;
  /** The characters found. */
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
      let source = escapeRegex(term);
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

/** Every occurrence on every page, pages ascending, items in content order, left to right. */
export function findMatches(pages: ReadonlyMap<number, readonly string[]>, matcher: Matcher): FindMatch[] {
  const matches: FindMatch[] = [];
  for (const page of [...pages.keys()].sort((a, b) => a - b)) {
    const items = pages.get(page) ?? [];
    items.forEach((text, item) => {
      for (const { start, end } of matcher.occurrences(text)) {
        matches.push({ page, item, start, end, text: text.slice(start, end) });
      }
    });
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
