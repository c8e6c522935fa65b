import { describe, expect, it } from "vitest";
import { checkResult, checkSummary, findingLabel, textUnder, type AppliedMark, type CheckItem } from "./result_check";
import { pageTexts } from "./check_sources";

/** An item whose characters are 10 units wide, from x0 on the line at y 100..110. */
function item(str: string, x0: number): CheckItem {
  return { str, boxes: Array.from(str, (_, i) => ({ x: x0 + 10 * i, y: 100, width: 10, height: 10 })) };
}

const mark = (x: number, width: number, text = "", page = 1): AppliedMark => ({ page, x, y: 98, width, height: 14, text });

describe("text under a mark", () => {
  it("takes characters covered by half or more, trimmed, one run per stretch", () => {
    const items = [item("Pay Jane Doe now", 0)];
    // 40..120 covers "Jane Doe"; the blank at 120 is dropped at the run's end.
    expect(textUnder(items, { x: 40, y: 98, width: 85, height: 14 }).map((r) => r.text)).toEqual(["Jane Doe"]);
    // 46..106: less than half of "J" (40..50), more than half of "o" (100..110).
    expect(textUnder(items, { x: 46, y: 98, width: 60, height: 14 }).map((r) => r.text)).toEqual(["ane Do"]);
    expect(textUnder(items, { x: 0, y: 200, width: 500, height: 14 })).toEqual([]);
  });
  it("gives the run's box", () => {
    const [run] = textUnder([item("abc", 0)], { x: 10, y: 0, width: 20, height: 200 });
    expect(run).toEqual({ text: "bc", rect: { x: 10, y: 100, width: 20, height: 10 } });
  });
});

describe("check after apply", () => {
  it("is clean when nothing readable is left under the marks or elsewhere", () => {
    const result = checkResult(
      [mark(40, 85, "Jane Doe"), mark(0, 30, "Pay")],
      new Map([[1, [item("now", 130)]]]),
      [{ where: "Document information (Title)", text: "Letter" }],
    );
    expect(result.findings).toEqual([]);
    expect(checkSummary(result)).toBe("Checked: no readable text under 2 marks");
    expect(checkSummary({ ...result, checked: 1 })).toBe("Checked: no readable text under 1 mark");
  });
  it("reports text that survived under a mark, by mark and page", () => {
    const marks = [mark(40, 85, "Jane Doe"), mark(0, 30, "Pay", 2), mark(200, 20, "", 1)];
    const result = checkResult(
      marks,
      new Map([
        [1, [item("Pay Jane Doe now", 0)]],
        [2, [item("Pay", 0)]],
      ]),
      [],
    );
    expect(result.marksWithText).toBe(2);
    expect(result.findings.map((f) => f.kind === "page" && [f.mark, f.page, f.text])).toEqual([
      [0, 1, "Jane Doe"],
      [1, 2, "Pay"],
    ]);
    expect(checkSummary(result)).toBe("2 marks still have readable text under them");
    expect(checkSummary({ ...result, marksWithText: 1 })).toBe("1 mark still has readable text under it");
    expect(findingLabel(result.findings[0])).toBe("Page 1: \u201cJane Doe\u201d");
  });
  it("finds marked text outside the pages, in any case and spacing, but not short words", () => {
    const result = checkResult(
      [mark(0, 10, "Jane  Doe"), mark(0, 10, "Al")],
      new Map(),
      [
        { where: "Bookmark", text: "Letter to JANE DOE" },
        { where: "Attachment", text: "jane doe.pdf" },
        { where: "Document information (Author)", text: "Al Smith" },
      ],
    );
    expect(result.findings.map((f) => f.kind === "place" && f.where)).toEqual(["Bookmark", "Attachment"]);
    expect(result.marksWithText).toBe(0);
    expect(checkSummary(result)).toBe("Marked text still found in 2 places outside the pages");
    expect(findingLabel(result.findings[0])).toBe("Bookmark: \u201cLetter to JANE DOE\u201d");
  });
});

describe("the marked pages' text after apply", () => {
  // "Pay Jane Doe now, Jane" with "Jane Doe" marked (characters 4..12 of the item from x 0).
  const runs = [{ text: "Jane Doe", rect: { x: 40, y: 98, width: 80, height: 14 } }];
  /** Page 3 read after apply as `after` by pdf.js and, when given, as `engine` by the engine. */
  const texts = (after: string, engine?: string, list = runs) =>
    pageTexts(
      new Map([[3, list]]),
      { before: new Map([[3, [item("Pay Jane Doe now, Jane", 0)]]]), after: new Map([[3, [item(after, 0)]]]) },
      engine === undefined
        ? { before: new Map(), after: new Map() }
        : {
            before: new Map([[3, { page: 3, text: "Paynow,Jane", unmatched: list.length - runs.length }]]),
            after: new Map([[3, { page: 3, text: engine.replace(/\s/g, ""), unmatched: 0 }]]),
          },
    );

  it("is clean when exactly the marked runs are gone", () => {
    const result = checkResult([], new Map(), [], texts("Pay now, Jane", "Pay    now,Jane"));
    expect(result.findings).toEqual([]);
  });

  it("finds a letter of a marked run left and a neighbour gone, once when both readers see it", () => {
    const cases: [string, string, string][] = [
      // A planted leftover: the "e" of "Doe" survived.
      ["Pay e now, Jane", "left", "Marked text still in the text of 1 page"],
      // A planted loss: the "P" before the mark went with it.
      ["ay now, Jane", "lost", "Text beside the marks went missing on 1 page"],
    ];
    for (const [after, change, summary] of cases) {
      const result = checkResult([], new Map(), [], texts(after, after));
      const text = change === "left" ? "e" : "P";
      expect(result.findings).toEqual([{ kind: "text", page: 3, change, text, reader: "pdf.js" }]);
      expect(checkSummary(result)).toBe(summary);
    }
    // The engine alone sees it: pdf.js's reading is clean.
    const [leftover] = checkResult([], new Map(), [], texts("Pay now, Jane", "Pay e now, Jane")).findings;
    expect(findingLabel(leftover)).toBe("Page 3: \u201ce\u201d marked, still in the text (read by engine)");
  });

  it("passes over a reader that did not hold a marked run before apply", () => {
    const list = [...runs, { text: "Smith", rect: runs[0].rect }];
    const result = checkResult([], new Map(), [], texts("Pay e now, Jane", "Pay e now, Jane", list));
    expect(result.findings).toEqual([]);
  });
});

describe("reason codes under their marks", () => {
  it("are no finding; other text under the same mark is", () => {
    const coded: AppliedMark = { ...mark(100, 100, "Jane"), code: "(b)(6)" };
    const clean = checkResult([coded], new Map([[1, [item("(b)(6)", 110)]]]), []);
    expect(clean.findings).toEqual([]);
    const leak = checkResult([coded], new Map([[1, [item("(b)(6)", 110), item("Jane", 160)]]]), []);
    expect(leak.findings.map((f) => (f.kind === "page" ? f.text : ""))).toEqual(["Jane"]);
  });
});
