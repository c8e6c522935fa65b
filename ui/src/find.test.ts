import { describe, expect, it } from "vitest";
import { findArgs, hitRow, hitsOf, marksOfHits, queryKey, searchRanges, wrapIndex, type FindMatch, type FindQuery } from "./find";

describe("the engine's arguments for a query", () => {
  // [the case, query, arguments]
  const cases: [string, FindQuery, Record<string, unknown> | null][] = [
    ["a typed term, trimmed, with its options", { kind: "text", text: "  Jane Doe ", wholeWord: true }, { kind: "text", query: "Jane Doe", matchCase: false, wholeWord: true }],
    ["a blank term is not sent", { kind: "text", text: "  \t" }, null],
    ["an expression as typed, blanks and all", { kind: "regex", source: " \\d+ ", matchCase: true }, { kind: "regex", query: " \\d+ ", matchCase: true }],
    ["an empty expression is not sent", { kind: "regex", source: "" }, null],
    ["a built-in pattern by its id", { kind: "pattern", id: "iban" }, { kind: "pattern", query: "iban" }],
  ];
  it.each(cases)("%s", (_, query, args) => expect(findArgs(query)).toEqual(args));
});

describe("the hits of an answer", () => {
  it("reads every hit with its lines and boxes, pages ascending, and leaves out what is malformed", () => {
    const answer = {
      pageCount: 3,
      pages: [
        {
          page: 3,
          hits: [
            {
              text: "Jane\nDoe",
              start: 5,
              end: 13,
              parts: [
                { text: "Jane", rects: [[10, 700, 30, 12]] },
                { text: "Doe", rects: [[10, 686, 25, 12]] },
              ],
            },
            { text: "no boxes", start: 20, end: 28, parts: [{ text: "no boxes", rects: [[1, 2, 0, 3], "x"] }] },
            { text: "no offsets", parts: [{ text: "no offsets", rects: [[1, 2, 3, 4]] }] },
          ],
        },
        { page: 2, hits: [] },
        { page: 1, hits: [{ text: "\u00e9t\u00e9", start: 0, end: 3, parts: [{ text: "\u00e9t\u00e9", rects: [[1, 2, 3, 4], [5, 6, 7, 8]] }] }] },
        { page: "4", hits: [] },
      ],
    };
    expect(hitsOf(answer)).toEqual([
      { page: 1, start: 0, end: 3, text: "\u00e9t\u00e9", parts: [{ text: "\u00e9t\u00e9", rects: [{ x: 1, y: 2, width: 3, height: 4 }, { x: 5, y: 6, width: 7, height: 8 }] }] },
      {
        page: 3,
        start: 5,
        end: 13,
        text: "Jane\nDoe",
        parts: [
          { text: "Jane", rects: [{ x: 10, y: 700, width: 30, height: 12 }] },
          { text: "Doe", rects: [{ x: 10, y: 686, width: 25, height: 12 }] },
        ],
      },
    ]);
  });
  it.each([null, {}, { pages: "none" }, "text"])("an answer without pages has no hits: %j", (answer) => {
    expect(hitsOf(answer)).toEqual([]);
  });
});

describe("marks from hits", () => {
  const box = (x: number, y: number) => ({ x, y, width: 20, height: 10 });
  const hits: FindMatch[] = [
    { page: 2, start: 0, end: 4, text: "Jane", parts: [{ text: "Jane", rects: [box(10, 700)] }] },
    {
      page: 2,
      start: 30,
      end: 45,
      text: "Jane\nDoe  Smith",
      parts: [
        { text: "Jane", rects: [box(500, 700)] },
        { text: "Doe  Smith", rects: [box(10, 686)] },
      ],
    },
    // Turned text: a box per glyph, each blanking the line's text.
    { page: 5, start: 3, end: 5, text: "Al", parts: [{ text: "Al", rects: [box(1, 1), box(1, 12)] }] },
    { page: 6, start: 0, end: 1, text: "x", parts: [{ text: "x", rects: [] }] },
  ];
  it("makes a mark per box, a group per hit, with the phrase of a hit over several boxes", () => {
    let group = 40;
    const marks = marksOfHits(hits, () => ++group);
    expect(marks.map(({ group, page, textToBlank, x, y, phrase }) => [group, page, textToBlank, x, y, phrase])).toEqual([
      [41, 2, "Jane", 10, 700, undefined],
      [42, 2, "Jane", 500, 700, "Jane Doe Smith"],
      [42, 2, "Doe  Smith", 10, 686, "Jane Doe Smith"],
      [43, 5, "Al", 1, 1, "Al"],
      [43, 5, "Al", 1, 12, "Al"],
    ]);
    expect(marks.every((mark) => mark.kind === "text" && mark.width === 20 && mark.height === 10)).toBe(true);
    expect("phrase" in marks[0]).toBe(false);
  });
});

describe("the pages a search asks for", () => {
  const cases: [number, number, [number, number][]][] = [
    [25, 10, [[1, 10], [11, 20], [21, 25]]],
    [10, 10, [[1, 10]]],
    [1, 10, [[1, 1]]],
    [0, 10, []],
  ];
  it.each(cases)("%i pages, %i a call", (count, size, ranges) => expect(searchRanges(count, size)).toEqual(ranges));
});

describe("query keys", () => {
  it("tell searches apart by their options, not by blanks around the text", () => {
    const base: FindQuery = { kind: "text", text: "tax" };
    expect(queryKey({ kind: "text", text: " tax " })).toBe(queryKey(base));
    expect(queryKey({ kind: "text", text: "tax", matchCase: true })).not.toBe(queryKey(base));
    expect(queryKey({ kind: "regex", source: "tax" })).not.toBe(queryKey(base));
    expect(queryKey({ kind: "pattern", id: "email" })).not.toBe(queryKey({ kind: "pattern", id: "phone" }));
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

describe("the hits list's rows", () => {
  const page = "Pay the invoice to Jane Doe before the end of the month, or\ncall Jane\n";
  const hit = (text: string, nth = 0): FindMatch => {
    let start = -1;
    for (let i = 0; i <= nth; i++) start = page.indexOf(text, start + 1);
    return { page: 3, start, end: start + text.length, text, parts: [] };
  };
  // [the case, hit, width, page text, row]
  const cases: [string, FindMatch, number, string, { text: string; before: string; after: string }][] = [
    ["context on both sides, cut words left out", hit("Jane Doe"), 12, page, { text: "Jane Doe", before: "invoice to", after: "before the" }],
    ["a hit across a line end reads as one line", hit("month, or\ncall"), 8, page, { text: "month, or call", before: "of the", after: "Jane" }],
    ["at the end of the page", hit("Jane", 1), 10, page, { text: "Jane", before: "or call", after: "" }],
    ["at the start of the page", hit("Pay"), 10, page, { text: "Pay", before: "", after: "the" }],
    ["a page text that does not hold the hit gives no context", hit("Jane Doe"), 12, "", { text: "Jane Doe", before: "", after: "" }],
  ];
  it.each(cases)("%s", (_, match, width, text, row) => {
    expect(hitRow(text, match, width)).toEqual({ page: 3, ...row });
  });
});
