import { describe, expect, it } from "vitest";
import {
  bandThreshold,
  hoveredArea,
  inBand,
  insideDeleteCircle,
  isBigEnough,
  movedEnough,
  nearBand,
  textDeleteButtonAt,
  textDeleteHoverBox,
  textGroupsOnPage,
  union,
  usableBox,
  type CanvasRect,
} from "./mark_geometry";
import type { MarkData } from "./marks";

describe("drawn area size", () => {
  const cases: [number, number, boolean][] = [
    [100, 4, false], // exactly 4 units: too small
    [100, 4.1, true],
    [4, 100, false],
    [4.01, 4.01, true],
    [0, 0, false], // a click
  ];
  it.each(cases)("%f × %f makes a mark: %s", (width, height, expected) =>
    expect(isBigEnough({ x: 0, y: 0, width, height })).toBe(expected),
  );
});

describe("delete circle", () => {
  const rect: CanvasRect = { left: 100, top: 50, right: 200, bottom: 120 };
  const cases: [number, number, boolean][] = [
    [195, 55, true], // the centre: 5 left of the right edge, 5 below the top
    [200, 55, true], // on the rim
    [195, 60, true],
    [195, 60.01, false], // just outside
    [191, 52, true],
    [190, 55, true],
    [189.9, 55, false],
  ];
  it.each(cases)("(%f, %f) inside: %s", (x, y, expected) => expect(insideDeleteCircle(rect, { x, y })).toBe(expected));
});

describe("hover", () => {
  const area = (page: number, left: number): MarkData => ({ kind: "area", page, x: left, y: 0, width: 100, height: 100 });
  const toCanvas = (mark: MarkData): CanvasRect => ({
    left: mark.x,
    top: mark.y,
    right: mark.x + mark.width,
    bottom: mark.y + mark.height,
  });
  const textMark: MarkData = { kind: "text", group: 1, textToBlank: "t", page: 1, x: 0, y: 0, width: 500, height: 500 };

  it("picks the topmost (last) drawn area of the page under the point", () => {
    const marks = [area(1, 0), area(1, 50), area(2, 50), textMark];
    expect(hoveredArea(marks, 1, { x: 60, y: 10 }, toCanvas)).toBe(1);
    expect(hoveredArea(marks, 1, { x: 20, y: 10 }, toCanvas)).toBe(0);
  });
  it("never hovers a text mark, nor an area of another page", () => {
    expect(hoveredArea([textMark, area(2, 0)], 1, { x: 20, y: 10 }, toCanvas)).toBe(-1);
  });
});

describe("text-mark groups", () => {
  const t = (page: number, group: number, x: number): MarkData => ({
    kind: "text",
    group,
    textToBlank: "w",
    page,
    x,
    y: 0,
    width: 1,
    height: 1,
  });
  it("lists the page's groups in order of each group's first mark", () => {
    const marks = [t(1, 2, 0), t(2, 1, 1), t(1, 1, 2), t(1, 2, 3), { kind: "area" as const, page: 1, x: 0, y: 0, width: 9, height: 9 }];
    expect(textGroupsOnPage(marks, 1)).toEqual([
      { group: 2, marks: [t(1, 2, 0), t(1, 2, 3)] },
      { group: 1, marks: [t(1, 1, 2)] },
    ]);
  });
  it("places the button outside the outline's top-right corner, covering none of the letters", () => {
    const outline = union([
      { left: 10, top: 40, right: 90, bottom: 52 },
      { left: 5, top: 60, right: 120, bottom: 72 },
    ])!;
    expect(outline).toEqual({ left: 5, top: 40, right: 120, bottom: 72 });
    const at = textDeleteButtonAt(outline);
    expect(at).toEqual({ x: 121, y: 30 });
    expect(at.x).toBeGreaterThan(outline.right);
    // The pointer can travel from the word to the button without it disappearing.
    expect(textDeleteHoverBox(outline)).toEqual({ left: 5, top: 30, right: 133, bottom: 72 });
    expect(union([])).toBeNull();
  });
});

describe("text selection", () => {
  it("switches to a band after half a line, never less than 8 pixels", () => {
    expect(bandThreshold(30)).toBe(15);
    expect(bandThreshold(10)).toBe(8);
    expect(bandThreshold(0)).toBe(10); // no item under the press: 20 pixels assumed
  });

  const clicks: [number, number, boolean][] = [
    [4.9, 4.9, false], // a click
    [5, 0, true],
    [0, -5, true],
    [-4, 3, false],
  ];
  it.each(clicks)("moving (%f, %f) makes marks: %s", (dx, dy, expected) =>
    expect(movedEnough({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy })).toBe(expected),
  );

  it("takes items that overlap the band, in either drag direction", () => {
    const item = { top: 100, bottom: 112 };
    expect(inBand(item, 90, 100)).toBe(true); // touching the top
    expect(inBand(item, 150, 112)).toBe(true); // dragged upwards, touching the bottom
    expect(inBand(item, 113, 150)).toBe(false);
  });

  it("keeps a selected item only within its own height of the band", () => {
    const item = { top: 100, bottom: 110 };
    expect(nearBand(item, 120, 125)).toBe(true); // 10 below the item: one height away
    expect(nearBand(item, 121, 125)).toBe(false);
    expect(nearBand(item, 75, 90)).toBe(true);
    expect(nearBand(item, 60, 89)).toBe(false);
  });

  it("needs a box of at least one pixel each way", () => {
    expect(usableBox({ width: 1, height: 1 })).toBe(true);
    expect(usableBox({ width: 0.9, height: 10 })).toBe(false);
  });
});
