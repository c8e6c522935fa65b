import { describe, expect, it } from "vitest";
import {
  compileQuery,
  findMatches,
  hitRow,
  pageText,
  queryKey,
  splitAt,
  wrapIndex,
  type FindItem,
  type FindQuery,
  type Matcher,
} from "./find";

/** Items that each end their line. */
const lines = (...strs: string[]): FindItem[] => strs.map((str) => ({ str, hasEOL: true }));

const pages = new Map<number, FindItem[]>([
  [2, lines("Total TAX due", "tax and tax", "nothing")],
  [1, lines("Tax year", "Income", "taxi syntax")],
]);

const first = (m: { page: number; parts: { item: number; start: number }[] }) => [m.page, m.parts[0].item, m.parts[0].start];

function matcher(query: FindQuery): Matcher {
  const compiled = compileQuery(query);
  if (!compiled || "error" in compiled) throw new Error("no matcher");
  return compiled;
}

const text = (t: string, options: { matchCase?: boolean; wholeWord?: boolean } = {}) =>
  matcher({ kind: "text", text: t, ...options });

describe("find matches", () => {
  it("counts every occurrence, not every item, pages ascending, in any case", () => {
    const found = findMatches(pages, text("tax"));
    expect(found.map((m) => [...first(m), m.text])).toEqual([
      [1, 0, 0, "Tax"],
      [1, 2, 0, "tax"],
      [1, 2, 8, "tax"],
      [2, 0, 6, "TAX"],
      [2, 1, 0, "tax"],
      [2, 1, 8, "tax"],
    ]);
  });
  it("honours match case and whole word", () => {
    expect(findMatches(pages, text("tax", { matchCase: true })).map((m) => m.page)).toEqual([1, 1, 2, 2]);
    expect(findMatches(pages, text("tax", { wholeWord: true })).map(first)).toEqual([
      [1, 0, 0],
      [2, 0, 6],
      [2, 1, 0],
      [2, 1, 8],
    ]);
    expect(findMatches(pages, text("TAX", { matchCase: true, wholeWord: true })).length).toBe(1);
  });
  it("trims the term; blanks only find nothing", () => {
    expect(findMatches(pages, text("  income ")).map((m) => m.text)).toEqual(["Income"]);
    expect(compileQuery({ kind: "text", text: "   " })).toBeNull();
  });
  it("takes the term literally, not as an expression", () => {
    const dots = new Map([[1, lines("a.b and axb", "(1+1)")]]);
    expect(findMatches(dots, text("a.b")).length).toBe(1);
    expect(findMatches(dots, text("(1+1)")).length).toBe(1);
  });
  it("finds a term that runs through several items, as producers cut their text", () => {
    // A ligature as an item of its own, as Chromium writes it; each word an item, as OCR layers do.
    const cut = new Map<number, FindItem[]>([
      [1, [{ str: "Sum raised by Gri" }, { str: "ffi" }, { str: "ths in" }, { str: "", hasEOL: true }]],
      [2, [{ str: "Margarethe" }, { str: " " }, { str: "Vollbrecht" }, { str: " " }, { str: "attended", hasEOL: true }]],
    ]);
    expect(findMatches(cut, text("griffiths"))).toEqual([
      { page: 1, text: "Griffiths", parts: [{ item: 0, start: 14, end: 17 }, { item: 1, start: 0, end: 3 }, { item: 2, start: 0, end: 3 }] },
    ]);
    // The blank item between the words is no piece of the hit.
    expect(findMatches(cut, text("Margarethe Vollbrecht", { wholeWord: true }))).toEqual([
      { page: 2, text: "Margarethe Vollbrecht", parts: [{ item: 0, start: 0, end: 10 }, { item: 2, start: 0, end: 10 }] },
    ]);
  });
  it("finds a typed term in letter-spaced text, and only where every character stands apart", () => {
    const spaced = new Map([[1, lines("number 4 4 1 7 - 2 0 9 3 , closed", "Marga rethe 4417-2093")]]);
    expect(findMatches(spaced, text("4417-2093")).map((m) => m.text)).toEqual(["4 4 1 7 - 2 0 9 3", "4417-2093"]);
    expect(findMatches(spaced, text("4417-2093", { wholeWord: true })).length).toBe(2);
    expect(findMatches(spaced, text("Margarethe"))).toEqual([]);
  });
  it("reads a line end between items as white space, and never joins two lines into one word", () => {
    expect(findMatches(pages, text("year   income")).map((m) => [m.text, m.parts.map((p) => p.item)])).toEqual([
      ["year\nIncome", [0, 1]],
    ]);
    expect(findMatches(pages, text("yearIncome"))).toEqual([]);
    expect(findMatches(pages, text("tax", { wholeWord: true })).map((m) => m.text)).not.toContain("Taxi");
    expect(pageText(lines("a", "b"))).toEqual({ text: "a\nb\n", starts: [0, 2] });
  });
  it("runs regular expressions, and reports one that does not compile", () => {
    const found = findMatches(pages, matcher({ kind: "regex", source: "t\\w+" }));
    expect(found.map((m) => m.text)).toEqual(["Tax", "taxi", "tax", "Total", "TAX", "tax", "tax", "thing"]);
    expect(compileQuery({ kind: "regex", source: "(" })).toEqual({ error: expect.stringMatching(/^Invalid expression/) });
    // An expression that can match nothing never loops.
    expect(findMatches(pages, matcher({ kind: "regex", source: "x*" })).map((m) => m.text)).toEqual(["x", "x", "x", "X", "x", "x"]);
  });
  it("finds built-in patterns with their checks", () => {
    const data = new Map([[3, lines("Mail jane.doe@example.com or call +41 44 668 18 00", "IBAN DE89 3704 0044 0532 0130 00, not DE89 3704 0044 0532 0130 01")]]);
    expect(findMatches(data, matcher({ kind: "pattern", id: "email" })).map((m) => m.text)).toEqual(["jane.doe@example.com"]);
    expect(findMatches(data, matcher({ kind: "pattern", id: "phone" })).map((m) => m.text)).toEqual(["+41 44 668 18 00"]);
    expect(findMatches(data, matcher({ kind: "pattern", id: "iban" })).map((m) => m.text)).toEqual(["DE89 3704 0044 0532 0130 00"]);
  });
});

describe("query keys", () => {
  it("tell searches apart by their options, not by blanks around the text", () => {
    const base: FindQuery = { kind: "text", text: "tax" };
    expect(queryKey({ kind: "text", text: " tax " })).toBe(queryKey(base));
    expect(queryKey({ kind: "text", text: "tax", matchCase: true })).not.toBe(queryKey(base));
    expect(queryKey({ kind: "regex", source: "tax" })).not.toBe(queryKey(base));
  });
});

describe("wrapping", () => {
  const cases: [number, number, number][] = [
    [3, 3, 0], // next after the last goes to the first
    [-1, 3, 2], // previous before the first goes to the last
    [1, 3, 1],
  ];
  it.each(cases)("%i of %i is %i", (index, count, expected) => expect(wrapIndex(index, count)).toBe(expected));
});

describe("splitting for highlights", () => {
  it("wraps every occurrence, keeping the text between", () => {
    expect(splitAt("Tax and TAX.", [{ start: 0, end: 3 }, { start: 8, end: 11 }])).toEqual([
      { text: "Tax", hit: 0 },
      { text: " and ", hit: -1 },
      { text: "TAX", hit: 1 },
      { text: ".", hit: -1 },
    ]);
  });
  it("ignores ranges that overlap or run past the text", () => {
    expect(splitAt("aaa", [{ start: 0, end: 2 }, { start: 1, end: 3 }, { start: 2, end: 9 }])).toEqual([
      { text: "aa", hit: 0 },
      { text: "a", hit: -1 },
    ]);
  });
});

describe("the hits list's rows", () => {
  const page = new Map([
    [
      3,
      [
        { str: "Pay the invoice to Jane", hasEOL: false },
        { str: " Doe before the end of the month, or", hasEOL: true },
        { str: "call Jane", hasEOL: true },
      ],
    ],
  ]);
  // [the case, term, which hit, width, row]
  const cases: [string, string, number, number, { text: string; before: string; after: string }][] = [
    ["context on both sides, cut words left out", "jane doe", 0, 12, { text: "Jane Doe", before: "invoice to", after: "before the" }],
    ["a hit across a line end reads as one line", "month, or call", 0, 8, { text: "month, or call", before: "of the", after: "Jane" }],
    ["at the end of the page", "jane", 1, 10, { text: "Jane", before: "or call", after: "" }],
    ["at the start of the page", "pay", 0, 10, { text: "Pay", before: "", after: "the" }],
  ];
  it.each(cases)("%s", (_, term, index, width, row) => {
    const match = findMatches(page, text(term))[index];
    expect(hitRow(page.get(3)!, match, width)).toEqual({ page: 3, ...row });
  });
});
