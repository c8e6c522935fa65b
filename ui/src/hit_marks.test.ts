import { describe, expect, it } from "vitest";
import { newHitMarks } from "./hit_marks";
import { MarksList, type TextMarkData } from "./marks";

const hit = (page: number, text: string, x: number, y = 700): TextMarkData => ({
  kind: "text",
  group: 1,
  textToBlank: text,
  page,
  x,
  y,
  width: 40,
  height: 10,
});

describe("new hit marks", () => {
  // [the case, marks in the list, marks made, the x of those kept]
  const cases: [string, TextMarkData[], TextMarkData[], number[]][] = [
    ["nothing marked yet", [], [hit(1, "Jane", 10), hit(1, "Jane", 90)], [10, 90]],
    ["the same hit marked before", [hit(1, "Jane", 10)], [hit(1, "Jane", 10), hit(1, "Jane", 90)], [90]],
    ["places equal to a tenth of a point are the same place", [hit(1, "Jane", 10.02)], [hit(1, "Jane", 10.04)], []],
    ["the same text at another place", [hit(1, "Jane", 10)], [hit(1, "Jane", 10, 600)], [10]],
    ["the same place on another page", [hit(1, "Jane", 10)], [hit(2, "Jane", 10)], [10]],
    ["another text at the same place", [hit(1, "Jane", 10)], [hit(1, "Jan", 10)], [10]],
    ["a hit twice in one batch", [], [hit(1, "Jane", 10), hit(1, "Jane", 10)], [10]],
  ];
  it.each(cases)("%s", (_, existing, made, kept) => {
    const list = new MarksList();
    list.add(...existing);
    // A drawn area at the same place is no text mark: it never hides a hit.
    list.add({ kind: "area", page: 1, x: 10, y: 700, width: 40, height: 10 });
    expect(newHitMarks(list.all, made).map((mark) => mark.x)).toEqual(kept);
  });
});
