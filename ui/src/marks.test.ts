import { describe, expect, it } from "vitest";
import { areaCount, HINT_START, MarksList, marksStatusTexts, type MarkData, type TextMarkData } from "./marks";

const area = (page: number, x = 0): MarkData => ({ kind: "area", page, x, y: 0, width: 10, height: 10 });
const text = (page: number, group: number, t = "word"): MarkData => ({
  kind: "text",
  group,
  textToBlank: t,
  page,
  x: 0,
  y: 0,
  width: 10,
  height: 10,
});

describe("area count", () => {
  it("counts a group once and each drawn area once", () => {
    expect(areaCount([text(1, 1), text(1, 1), text(1, 1), area(1), area(2), text(2, 2)])).toBe(4);
  });
  it("is 0 for no marks", () => expect(areaCount([])).toBe(0));
});

describe("marks status texts", () => {
  const cases: [number, number, string, string][] = [
    [0, 0, "", HINT_START],
    [1, 1, "1 area marked", "1 area on this page \u2014 navigate or click Apply"],
    [3, 2, "3 areas marked", "2 areas on this page \u2014 navigate or click Apply"],
    [1, 0, "1 area marked", "1 area marked on other pages"],
    [4, 0, "4 areas marked", "4 areas marked on other pages"],
  ];
  it.each(cases)("total %i, here %i", (total, here, badge, hint) => {
    expect(marksStatusTexts(total, here)).toEqual({ badge, hint });
  });
  it("the starting hint has the pencil and two blanks", () => {
    expect(HINT_START.startsWith("\u270f\ufe0f  Click")).toBe(true);
  });
});

describe("undo", () => {
  it("removes the newest mark of the current page with its whole group", () => {
    const marks = new MarksList();
    marks.add(text(1, 1), area(1, 5), text(1, 2), text(1, 2), area(2));
    marks.undo(1);
    expect(marks.all).toMatchObject([text(1, 1), area(1, 5), area(2)]);
  });
  it("on a page without marks removes the newest mark of another page and its group", () => {
    const marks = new MarksList();
    marks.add(text(1, 1), text(2, 2), text(1, 2), area(1));
    marks.undo(3);
    expect(marks.all).toMatchObject([text(1, 1), text(2, 2), text(1, 2)]);
    marks.undo(3);
    expect(marks.all).toMatchObject([text(1, 1)]);
  });
  it("takes back a whole batch of hits, on every page, and only that batch", () => {
    const marks = new MarksList();
    const hit = (page: number, group: number): MarkData => ({ ...(text(page, group) as TextMarkData), batch: 9 });
    marks.add(text(1, 1), hit(1, 2), hit(2, 3), area(1), hit(1, 4));
    expect(areaCount(marks.all)).toBe(5);
    marks.undo(1);
    expect(marks.all).toMatchObject([text(1, 1), area(1)]);
  });
  it("does nothing on an empty list", () => expect(new MarksList().undo(1)).toBe(false));
});

describe("groups and dump", () => {
  it("numbers groups from 1, also when an action makes no mark", () => {
    const marks = new MarksList();
    expect(marks.nextGroup()).toBe(1);
    expect(marks.nextGroup()).toBe(2);
  });
  it("dumps the list as JSON indented by two spaces", () => {
    const marks = new MarksList();
    marks.add(area(1));
    expect(marks.dump()).toBe(JSON.stringify([{ page: 1, x: 0, y: 0, width: 10, height: 10 }], null, 2));
    expect(marks.dump()).toContain('\n  {\n    "page": 1');
  });
  it("dumps text marks with type, group and text first, and never the page-side ids", () => {
    const marks = new MarksList();
    marks.add(text(2, 1, "Jane"), area(1));
    expect(marks.dump()).toBe(
      JSON.stringify(
        [
          { type: "text", group: 1, textToBlank: "Jane", page: 2, x: 0, y: 0, width: 10, height: 10 },
          { page: 1, x: 0, y: 0, width: 10, height: 10 },
        ],
        null,
        2,
      ),
    );
  });
});
