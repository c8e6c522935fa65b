import { describe, expect, it } from "vitest";
import { coveredShare, glyphBox, type TextItemGeometry } from "./glyph_boxes";

// A font in which "i" is narrow and every other character wide.
const measure = (text: string) => [...text].reduce((sum, c) => sum + (c === "i" ? 1 : 3), 0);
const close = (value: number, expected: number) => expect(value).toBeCloseTo(expected, 6);

describe("glyph boxes", () => {
  const item: TextItemGeometry = { str: "Hi there", transform: [10, 0, 0, 10, 100, 500], width: 44 };
  it("spreads the characters over the item's width by their measured widths", () => {
    // Widths 3,1,3,3,3,3,3,3 = 22 units over 44 user units: 2 units each.
    const box = glyphBox(item, 3, 8, measure, 0.8)!;
    close(box.x, 100 + 2 * 7);
    close(box.width, 2 * 15);
    close(box.y, 500 - 2);
    close(box.height, 10);
  });
  it("takes the box of rotated text in user space", () => {
    const turned: TextItemGeometry = { ...item, transform: [0, 10, -10, 0, 100, 500] };
    const box = glyphBox(turned, 0, 1, measure, 0.8)!;
    // Along +y from the origin, up towards -x.
    close(box.x, 100 - 8);
    close(box.width, 10);
    close(box.y, 500);
    close(box.height, 6);
  });
  it("gives nothing for an empty range or an item without size", () => {
    expect(glyphBox(item, 2, 2, measure)).toBeNull();
    expect(glyphBox({ ...item, width: 0 }, 0, 1, measure)).toBeNull();
    expect(glyphBox({ ...item, transform: [0, 0, 0, 0, 1, 1] }, 0, 1, measure)).toBeNull();
  });
  it("falls back to equal shares when the font measures nothing", () => {
    const box = glyphBox({ ...item, str: "abcd", width: 40 }, 1, 3, () => 0)!;
    close(box.x, 110);
    close(box.width, 20);
  });
});

describe("covered share", () => {
  const box = { x: 0, y: 0, width: 10, height: 10 };
  it.each([
    [{ x: 0, y: 0, width: 10, height: 10 }, 1],
    [{ x: 5, y: -5, width: 20, height: 20 }, 0.5],
    [{ x: 10, y: 0, width: 5, height: 5 }, 0],
    [{ x: 2, y: 2, width: 2, height: 2 }, 0.04],
  ])("%o covers %f", (cover, share) => expect(coveredShare(box, cover)).toBeCloseTo(share, 6));
});
