import { describe, expect, it } from "vitest";
import { findMatches, splitOnTerm, wrapIndex } from "./find";

const pages = new Map<number, string[]>([
  [2, ["Total TAX due", "tax and tax", "nothing"]],
  [1, ["Tax year", "Income"]],
]);

describe("find matches", () => {
  it("matches in any case, pages ascending, one hit per item", () => {
    expect(findMatches(pages, "tax")).toEqual([
      { page: 1, text: "Tax year" },
      { page: 2, text: "Total TAX due" },
      { page: 2, text: "tax and tax" },
    ]);
  });
  it("trims the term; blanks only find nothing", () => {
    expect(findMatches(pages, "  income ")).toEqual([{ page: 1, text: "Income" }]);
    expect(findMatches(pages, "   ")).toEqual([]);
  });
  it("does not find a term split across two items", () => {
    expect(findMatches(pages, "year Income")).toEqual([]);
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
  it("wraps every occurrence, keeping the original case", () => {
    expect(splitOnTerm("Tax and TAX.", "tax")).toEqual([
      { text: "Tax", hit: true },
      { text: " and ", hit: false },
      { text: "TAX", hit: true },
      { text: ".", hit: false },
    ]);
  });
  it("does not overlap occurrences", () => {
    expect(splitOnTerm("aaa", "aa")).toEqual([
      { text: "aa", hit: true },
      { text: "a", hit: false },
    ]);
  });
});
