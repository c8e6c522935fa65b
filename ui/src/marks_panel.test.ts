import { describe, expect, it } from "vitest";
import type { Mark } from "./marks";
import { panelPages } from "./marks_panel";

describe("marks panel rows", () => {
  it("lists marks by page ascending, in list order, with kind and text or size", () => {
    const marks: Mark[] = [
      { page: 3, x: 0, y: 0, width: 120.4, height: 39.6 },
      { type: "text", group: 1, textToBlank: "Jane Doe", page: 1, x: 0, y: 0, width: 5, height: 5 },
      { type: "text", group: 2, textToBlank: "", page: 3, x: 0, y: 0, width: 5, height: 5 },
    ];
    expect(panelPages(marks)).toEqual([
      { page: 1, rows: [{ index: 1, kind: "Text", label: "Jane Doe" }] },
      {
        page: 3,
        rows: [
          { index: 0, kind: "Area", label: "120 \u00d7 40 pt" },
          { index: 2, kind: "Text", label: "All text of a line" },
        ],
      },
    ]);
    expect(panelPages([])).toEqual([]);
  });
});
