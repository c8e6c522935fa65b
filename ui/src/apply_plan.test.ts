import { describe, expect, it } from "vitest";
import { buildSteps, defaultOutputPath, markedTexts, pageEntries, TEXT_OPACITY, type ApplyStep } from "./apply_plan";
import type { MarkData, TextMarkData } from "./marks";

const area = (page: number, x = 10): MarkData => ({ kind: "area", page, x, y: 20, width: 30, height: 40 });
const text = (page: number, group: number, textToBlank: string, x = 50): MarkData => ({
  kind: "text",
  group,
  textToBlank,
  page,
  x,
  y: 60,
  width: 70,
  height: 12,
});

describe("default output path", () => {
  const cases: [string, string][] = [
    ["C:\\docs\\Report.PDF", "C:\\docs\\Report_redacted.pdf"], // extension in any case
    ["C:\\docs\\Report_Redacted.pdf", "C:\\docs\\Report_redacted.pdf"], // no doubled suffix
    ["/home/u/letter_redacted.pdf", "/home/u/letter_redacted.pdf"], // applying twice
    ["/home/u/a.pdf.pdf", "/home/u/a.pdf_redacted.pdf"], // only the final extension
    ["/home/u/notes.txt", "/home/u/notes.txt"], // not a .pdf: unchanged
    ["/home/u/pdf", "/home/u/pdf"], // no dot: unchanged
    ["/home/u/x_redacted_redacted.PDF", "/home/u/x_redacted_redacted.pdf"], // one suffix replaced
  ];
  it.each(cases)("%s proposes %s", (path, expected) => expect(defaultOutputPath(path)).toBe(expected));
});

describe("step list", () => {
  it("runs pages ascending: marks on pages 3 and 1 give page 1 first", () => {
    expect(buildSteps([area(3), area(1)]).map((step) => step.page)).toEqual([1, 3]);
  });

  it("gives a page with both kinds two steps: areas opaque first, then text marks at 127/255", () => {
    const marks = [text(2, 1, "a", 1), area(2, 1), text(2, 1, "b", 2), area(2, 2), text(2, 2, "c", 3)];
    const expected: ApplyStep[] = [
      {
        page: 2,
        opacity: 1,
        rects: [
          { x: 1, y: 20, width: 30, height: 40 },
          { x: 2, y: 20, width: 30, height: 40 },
        ],
      },
      {
        page: 2,
        opacity: 127 / 255,
        rects: [
          { x: 1, y: 60, width: 70, height: 12, textToBlank: "a" },
          { x: 2, y: 60, width: 70, height: 12, textToBlank: "b" },
          { x: 3, y: 60, width: 70, height: 12, textToBlank: "c" },
        ],
      },
    ];
    expect(buildSteps(marks)).toEqual(expected);
    expect(TEXT_OPACITY).toBeCloseTo(0.4980392156862745, 15);
  });

  it("keeps the empty text of select-all marks and sends no text key for drawn areas", () => {
    const [areas, texts] = buildSteps([area(1), text(1, 1, "")]);
    expect("textToBlank" in areas.rects[0]).toBe(false);
    expect(texts.rects[0].textToBlank).toBe("");
    // A drawn area carries exactly the four numbers, whatever else the mark holds.
    expect(Object.keys(areas.rects[0]).sort()).toEqual(["height", "width", "x", "y"]);
  });

  it("is empty for no marks", () => expect(buildSteps([])).toEqual([]));
});

describe("page entries", () => {
  it("gives each step as redact_document takes it, 0-based, in step order, a page twice when it has both kinds", () => {
    const entries = pageEntries(buildSteps([text(3, 1, "a"), area(3), area(1)]));
    expect(entries).toEqual([
      { pageIndex: 0, rects: [{ x: 10, y: 20, width: 30, height: 40 }], rectOpacity: 1 },
      { pageIndex: 2, rects: [{ x: 10, y: 20, width: 30, height: 40 }], rectOpacity: 1 },
      { pageIndex: 2, rects: [{ x: 50, y: 60, width: 70, height: 12, textToBlank: "a" }], rectOpacity: TEXT_OPACITY },
    ]);
  });
  it("is empty for no steps", () => expect(pageEntries([])).toEqual([]));
});

describe("marked texts", () => {
  it("lists each selected text once, trimmed, in list order; areas and select-all marks add none", () => {
    const marks = [area(1), text(1, 1, "Acme Ltd"), text(2, 2, ""), text(2, 3, " Jane Roe\n"), text(3, 4, "Acme Ltd")];
    expect(markedTexts(marks)).toEqual(["Acme Ltd", "Jane Roe"]);
  });
  it("takes a find hit marked piece by piece as the whole text found, not its pieces", () => {
    const piece = (t: string): MarkData => ({ ...(text(1, 5, t) as TextMarkData), phrase: "Ottilie Griffiths" });
    expect(markedTexts([piece("Ottilie Gri"), piece("ffi"), piece("ths")])).toEqual(["Ottilie Griffiths"]);
  });
  it("adds the texts that lay under drawn areas, blanks joined, fragments left out", () => {
    expect(markedTexts([text(1, 1, "Acme Ltd")], ["Jane\n  Roe", "Acme Ltd", "ab", " ", "Jane Roe"])).toEqual([
      "Acme Ltd",
      "Jane Roe",
    ]);
  });
  it("is empty without text marks", () => expect(markedTexts([area(1), area(2)])).toEqual([]));
});

describe("box style and reason codes", () => {
  const coded = (mark: MarkData, code: string): MarkData => ({ ...mark, code });

  it("sends each mark's code with its rectangle, and none where a mark has none", () => {
    const [areas, texts] = pageEntries(buildSteps([coded(area(1), "(b)(6)"), text(1, 1, "Jane"), coded(text(1, 1, "Roe"), "Privacy")]));
    expect(areas.rects).toEqual([{ x: 10, y: 20, width: 30, height: 40, code: "(b)(6)" }]);
    expect(texts.rects.map((r) => r.code)).toEqual([undefined, "Privacy"]);
    expect("code" in texts.rects[0]).toBe(false);
  });

  const cases: [string, { boxColor: string | null; opaqueTextBoxes: boolean }, Record<string, unknown>[]][] = [
    ["defaults: nothing new", { boxColor: null, opaqueTextBoxes: false }, [{ rectOpacity: 1 }, { rectOpacity: TEXT_OPACITY }]],
    [
      "a colour for every box",
      { boxColor: "#000000", opaqueTextBoxes: false },
      [
        { rectOpacity: 1, boxColor: "#000000" },
        { rectOpacity: TEXT_OPACITY, boxColor: "#000000" },
      ],
    ],
    [
      "opaque text boxes stay text marks",
      { boxColor: null, opaqueTextBoxes: true },
      [{ rectOpacity: 1 }, { rectOpacity: 1, kind: "text" }],
    ],
  ];
  it.each(cases)("%s", (_name, style, expected) => {
    const entries = pageEntries(buildSteps([area(1), text(1, 1, "a")], style));
    expect(entries.map(({ rectOpacity, kind, boxColor }) => ({ rectOpacity, kind, boxColor }))).toEqual(
      expected.map((e) => ({ kind: undefined, boxColor: undefined, ...e })),
    );
    for (const entry of entries) {
      if (entry.kind === undefined) expect("kind" in entry).toBe(false);
      if (entry.boxColor === undefined) expect("boxColor" in entry).toBe(false);
    }
  });
});
