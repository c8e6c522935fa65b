import { describe, expect, it } from "vitest";
import { MarksList } from "./marks";
import { panelPages } from "./marks_panel";

describe("marks panel rows", () => {
  it("lists marks by page ascending, in list order, with kind, text or size, and code", () => {
    const marks = new MarksList();
    const [area, jane, line] = marks.add(
      { kind: "area", page: 3, x: 0, y: 0, width: 120.4, height: 39.6, code: "(b)(6)" },
      { kind: "text", group: 1, textToBlank: "Jane Doe", page: 1, x: 0, y: 0, width: 5, height: 5 },
      { kind: "text", group: 2, textToBlank: "", page: 3, x: 0, y: 0, width: 5, height: 5 },
    );
    expect(panelPages(marks.all)).toEqual([
      { page: 1, rows: [{ id: jane.id, kind: "Text", label: "Jane Doe", code: "" }] },
      {
        page: 3,
        rows: [
          { id: area.id, kind: "Area", label: "120 \u00d7 40 pt", code: "(b)(6)" },
          { id: line.id, kind: "Text", label: "All text of a line", code: "" },
        ],
      },
    ]);
    expect(panelPages([])).toEqual([]);
  });

  it("gives equal marks their own rows: deleting one row's mark leaves the other", () => {
    const marks = new MarksList();
    const same = { kind: "area", page: 1, x: 5, y: 5, width: 20, height: 20 } as const;
    const [first, second] = marks.add(same, same);
    const rows = panelPages(marks.all)[0].rows;
    expect(rows.map((row) => row.id)).toEqual([first.id, second.id]);
    marks.remove([rows[1].id]);
    expect(marks.all).toEqual([first]);
    expect(marks.all[0]).toBe(first);
  });
});
