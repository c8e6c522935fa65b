// Find matching: pure functions over the cached text of the document's pages.

export interface FindMatch {
  page: number;
  text: string;
}

/**
 * Every text item that contains the term, pages ascending, items in content order; each item
 * once however often the term occurs in it. Compared in lower case (Unicode, locale-free).
 */
export function findMatches(pages: ReadonlyMap<number, readonly string[]>, term: string): FindMatch[] {
  const needle = term.trim().toLowerCase();
  if (!needle) return [];
  const matches: FindMatch[] = [];
  for (const page of [...pages.keys()].sort((a, b) => a - b)) {
    for (const text of pages.get(page) ?? []) {
      if (text.toLowerCase().includes(needle)) matches.push({ page, text });
    }
  }
  return matches;
}

/** An index moved by any step, wrapping at both ends. */
export function wrapIndex(index: number, count: number): number {
  return ((index % count) + count) % count;
}

/**
 * A text cut into the parts between and at the term's occurrences (left to right, not
 * overlapping, compared in lower case); `hit` marks the occurrences.
 */
export function splitOnTerm(text: string, term: string): { text: string; hit: boolean }[] {
  const needle = term.toLowerCase();
  const lower = text.toLowerCase();
  const parts: { text: string; hit: boolean }[] = [];
  if (!needle || lower.length !== text.length) {
    // Lower-casing changed the length (rare scripts): match on the text itself, unsplit.
    return [{ text, hit: !!needle && lower.includes(needle) }];
  }
  let from = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
    if (at > from) parts.push({ text: text.slice(from, at), hit: false });
    parts.push({ text: text.slice(at, at + needle.length), hit: true });
    from = at + needle.length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), hit: false });
  return parts;
}
