import { describe, expect, it } from "vitest";
import type { GlyphRow, PageGlyphs } from "./engine_glyphs";
import { comparable, snapMarks, snapText, SNAP_MARGIN, squareToAxes } from "./glyph_snap";
import type { TextMarkData } from "./marks";
import type { PdfRect } from "./view_utils";

/** Upright glyphs of `width` on a baseline, the box from 2 below to 8 above it. */
function uprightRow(start: number, end: number, x: number, y: number, width: number): GlyphRow {
  return [start, end, x, y - 2, x + width, y - 2, x + width, y + 8, x, y + 8, 1];
}

/**
 * A page from lines of text: every character but white space is a glyph 10 wide (blanks advance
 * 10 too); line n has its baseline at 700 - 20 n, from x 100.
 */
function page(lines: string[]): PageGlyphs {
  const text = lines.join("\n");
  const glyphs: GlyphRow[] = [];
  let offset = 0;
  lines.forEach((line, n) => {
    for (let i = 0; i < line.length; i++) {
      if (line[i] !== " ") glyphs.push(uprightRow(offset + i, offset + i + 1, 100 + 10 * i, 700 - 20 * n, 10));
    }
    offset += line.length + 1;
  });
  return { page: 1, text, glyphs };
}

/** The exact bounds of characters [from, to) of line n of `page`, grown by the margin. */
function expected(n: number, from: number, to: number): PdfRect {
  return {
    x: 100 + 10 * from - SNAP_MARGIN,
    y: 700 - 20 * n - 2 - SNAP_MARGIN,
    width: 10 * (to - from) + 2 * SNAP_MARGIN,
    height: 10 + 2 * SNAP_MARGIN,
  };
}

/** A rough rectangle over characters [from, to) of line n, shifted along the line by `drift`. */
function rough(n: number, from: number, to: number, drift = 0): PdfRect {
  return { x: 100 + 10 * from + drift, y: 700 - 20 * n - 3, width: 10 * (to - from), height: 12 };
}

const rectOf = ({ x, y, width, height }: PdfRect) => ({ x, y, width, height });

describe("comparable text", () => {
  it("drops white space and spells ligatures, keeping where each unit came from", () => {
    expect(comparable(" o\ufb03ce \n 7 7")).toEqual({ chars: "office77", source: [1, 2, 2, 2, 3, 4, 8, 10] });
  });
});

describe("snapping a text to the engine's glyphs", () => {
  const line = "FOR JOHANNA WESTERFELD: Marek Westerfeld, HOLLENBECK-Marek";
  const marekAt = line.indexOf("Marek");
  const lastMarekAt = line.lastIndexOf("Marek");

  const cases: { name: string; lines: string[]; text: string; near: PdfRect[]; rects: PdfRect[]; texts: string[] }[] = [
    {
      // The text layer's stand-in font puts the hit 7 units too far right.
      name: "takes the occurrence under a drifted rectangle, with its exact glyph bounds",
      lines: [line],
      text: "Marek",
      near: [rough(0, marekAt, marekAt + 5, 7)],
      rects: [expected(0, marekAt, marekAt + 5)],
      texts: ["Marek"],
    },
    {
      name: "of two occurrences on the line, the one the rectangle overlaps most",
      lines: [line],
      text: "Marek",
      near: [rough(0, lastMarekAt, lastMarekAt + 5, -12)],
      rects: [expected(0, lastMarekAt, lastMarekAt + 5)],
      texts: ["Marek"],
    },
    {
      // The occurrence on the line above is nearer along x, but not on the rectangle's line.
      name: "prefers the rectangle's line to another line's occurrence",
      lines: ["Marek", "xxxxxxxxxxxxxxx Marek"],
      text: "Marek",
      near: [rough(1, 16, 21, -14)],
      rects: [expected(1, 16, 21)],
      texts: ["Marek"],
    },
    {
      name: "takes the nearest occurrence when none lies under the rectangle",
      lines: ["Marek", "", "", "", "yy Marek"],
      text: "Marek",
      near: [rough(3, 3, 8)],
      rects: [expected(4, 3, 8)],
      texts: ["Marek"],
    },
    {
      // Far off along its line, the rectangle is still nearer the word on the line above.
      name: "takes the occurrence on the rectangle's line when none lies under it",
      lines: ["xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx Al", "Al"],
      text: "Al",
      near: [rough(1, 28, 30)],
      rects: [expected(1, 0, 2)],
      texts: ["Al"],
    },
    {
      name: "gives a hit across a line end one rectangle per line, each with its text",
      lines: ["to Johanna", "Westerfeld now"],
      text: "Johanna\nWesterfeld",
      near: [rough(0, 3, 10), rough(1, 0, 10)],
      rects: [expected(0, 3, 10), expected(1, 0, 10)],
      texts: ["Johanna", "Westerfeld"],
    },
    {
      // pdf.js reads letter-spaced text with blanks the engine does not put there.
      name: "matches across different white space",
      lines: ["id 7730418 end"],
      text: "7 7 3 0 4 1 8",
      near: [rough(0, 3, 10, 3)],
      rects: [expected(0, 3, 10)],
      texts: ["7 7 3 0 4 1 8"],
    },
  ];
  it.each(cases)("$name", ({ lines, text, near, rects, texts }) => {
    const snapped = snapText(page(lines), text, near);
    expect(snapped?.text).toBe(text);
    expect(snapped?.rects.map(rectOf)).toEqual(rects.map((r) => expect.objectContaining(r)));
    expect(snapped?.rects.map((r) => r.text)).toEqual(texts);
  });

  it("is null when the engine's text does not hold the text", () => {
    expect(snapText(page([line]), "Johannes", [rough(0, 0, 8)])).toBeNull();
    expect(snapText(page([line]), "  ", [rough(0, 0, 8)])).toBeNull();
    expect(snapText({ page: 1, text: "", glyphs: [] }, "Marek", [])).toBeNull();
  });

  it("finds a word set with a ligature glyph, and takes a glyph without text inside the run", () => {
    // "o", "ffi" (one glyph), "ce"; a glyph the font gives no text sits between "c" and "e".
    const engine: PageGlyphs = {
      page: 1,
      text: "the o\ufb03ce",
      glyphs: [
        uprightRow(0, 1, 100, 700, 10),
        uprightRow(1, 2, 110, 700, 10),
        uprightRow(2, 3, 120, 700, 10),
        uprightRow(4, 5, 140, 700, 10),
        uprightRow(5, 6, 150, 700, 25),
        uprightRow(6, 7, 175, 700, 10),
        uprightRow(7, 7, 185, 700, 5),
        uprightRow(7, 8, 190, 700, 10),
      ],
    };
    const snapped = snapText(engine, "office", [{ x: 138, y: 697, width: 62, height: 12 }]);
    expect(snapped?.rects).toEqual([
      { x: 140 - SNAP_MARGIN, y: 698 - SNAP_MARGIN, width: 60 + 2 * SNAP_MARGIN, height: 10 + 2 * SNAP_MARGIN, text: "office" },
    ]);
  });

  it("gives turned or skewed glyphs a rectangle each, a quarter-turned line one rectangle", () => {
    const c = Math.SQRT1_2 * 10;
    // Glyphs 10 wide and 10 high, turned by 45 degrees, one after the other along the diagonal.
    const turned = (i: number): GlyphRow => {
      const x = 100 + c * i;
      const y = 100 + c * i;
      return [i, i + 1, x, y, x + c, y + c, x, y + 2 * c, x - c, y + c, 1];
    };
    const diagonal: PageGlyphs = { page: 1, text: "abc", glyphs: [0, 1, 2].map(turned) };
    const snapped = snapText(diagonal, "bc", [{ x: 90, y: 100, width: 40, height: 40 }]);
    expect(snapped?.rects.map((r) => r.text)).toEqual(["b", "c"]);
    expect(snapped?.rects[0]).toMatchObject({ x: 100 + c - c - SNAP_MARGIN, width: 2 * c + 2 * SNAP_MARGIN });

    // Written up the page: baseline along y, ascent towards -x.
    const up = (i: number): GlyphRow => [i, i + 1, 100, 100 + 10 * i, 100, 110 + 10 * i, 90, 110 + 10 * i, 90, 100 + 10 * i, 1];
    expect(squareToAxes(up(0))).toBe(true);
    const column: PageGlyphs = { page: 1, text: "abcd", glyphs: [0, 1, 2, 3].map(up) };
    const upright = snapText(column, "bc", [{ x: 88, y: 105, width: 14, height: 30 }]);
    expect(upright?.rects).toEqual([
      { x: 90 - SNAP_MARGIN, y: 110 - SNAP_MARGIN, width: 10 + 2 * SNAP_MARGIN, height: 20 + 2 * SNAP_MARGIN, text: "bc" },
    ]);
  });
});

describe("snapping text marks", () => {
  it("moves marks with a text onto their glyphs, in their group; others stay as they are", () => {
    const engine = page(["Pay Jane Doe now", "to Jane"]);
    const mark = (textToBlank: string, rect: PdfRect): TextMarkData => ({ kind: "text", group: 4, textToBlank, page: 1, ...rect });
    const name = mark("Jane Doe", rough(0, 4, 12, 6));
    const across = mark("now to", { x: 230, y: 677, width: 50, height: 35 });
    const line = mark("", rough(1, 0, 7, 3));
    const unknown = mark("Jones", rough(0, 4, 9));
    const other = { ...name, page: 2 };
    expect(snapMarks(engine, [name, across, line, unknown, other])).toEqual([
      { ...name, ...expected(0, 4, 12) },
      { ...across, ...expected(0, 13, 16), textToBlank: "now", phrase: "now to" },
      { ...across, ...expected(1, 0, 2), textToBlank: "to", phrase: "now to" },
      line,
      unknown,
      other,
    ]);
  });
});
