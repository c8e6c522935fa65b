import { describe, expect, it } from "vitest";
import { wantedPage } from "./page_number_box";

describe("the page a typed number asks for", () => {
  // [typed, page count, page]
  const cases: [string, number, number | null][] = [
    ["3", 12, 3],
    [" 7 ", 12, 7],
    ["99", 12, 12],
    ["0", 12, 1],
    ["-4", 12, 1],
    ["2b", 12, 2],
    ["", 12, null],
    ["page", 12, null],
    ["1", 0, null],
  ];
  it.each(cases)("%j of %i pages", (typed, count, page) => expect(wantedPage(typed, count)).toBe(page));
});
