import { describe, expect, it } from "vitest";
import { itemsText, textDifferences, withoutCodes, withoutRuns, type ReadText } from "./text_compare";
import type { PdfRect } from "./view_utils";

/** One line read by pdf.js: each character 10 wide from x 100, at y 698, blanks without a box. */
function line(text: string): ReadText {
  return itemsText([{ str: text, boxes: Array.from(text, (c, i) => (c === " " ? null : { x: 100 + 10 * i, y: 698, width: 10, height: 10 })) }]);
}

/** The rectangle over characters [from, to) of `line`. */
const over = (from: number, to: number): PdfRect => ({ x: 100 + 10 * from, y: 697, width: 10 * (to - from), height: 12 });

const INPUT = "FOR JOHANNA: Marek Westerfeld, HOLLENBECK-Marek";
const FIRST = INPUT.indexOf("Marek");
const LAST = INPUT.lastIndexOf("Marek");

describe("reading a page's text", () => {
  it("leaves white space out and keeps each character's box", () => {
    const read = line("ab c");
    expect(read.chars).toBe("abc");
    expect(read.boxes[2]).toEqual({ x: 130, y: 698, width: 10, height: 10 });
    const box = { x: 0, y: 0, width: 5, height: 5 };
    const items: ReadText = itemsText([
      { str: "a \ufb01", boxes: [box, null, box] },
      { str: "b", boxes: [null] },
    ]);
    expect(items).toEqual({ chars: "afib", boxes: [box, box, box, null] });
  });
});

describe("the text a page keeps after apply", () => {
  const before = line(INPUT);
  const cases: { name: string; runs: { text: string; rect: PdfRect }[]; after: string }[] = [
    { name: "takes each run at the occurrence under its mark", runs: [{ text: "Marek", rect: over(LAST, LAST + 5) }], after: "FOR JOHANNA: Marek Westerfeld, HOLLENBECK-" },
    { name: "takes the closest occurrence when none lies under the mark", runs: [{ text: "Marek", rect: over(FIRST - 3, FIRST - 1) }], after: "FOR JOHANNA: Westerfeld, HOLLENBECK-Marek" },
    {
      name: "takes a run once, and a second mark of the same place nothing more",
      runs: [
        { text: "Marek", rect: over(FIRST, FIRST + 5) },
        { text: "Marek", rect: over(FIRST, FIRST + 5) },
      ],
      after: "FOR JOHANNA: Westerfeld, HOLLENBECK-Marek",
    },
  ];
  it.each(cases)("$name", ({ runs, after }) => {
    expect(withoutRuns(before, runs)).toEqual({ kept: after.replace(/\s/g, ""), unmatched: 0 });
  });
  it("takes text drawn again in the same place under the mark, not the same text elsewhere", () => {
    // A shadow: the line drawn twice, one copy on top of the other.
    const once = line(INPUT);
    const shadowed = { chars: once.chars + once.chars, boxes: [...once.boxes, ...once.boxes] };
    const kept = withoutRuns(shadowed, [{ text: "Marek", rect: over(FIRST, FIRST + 5) }]).kept;
    expect(kept).toBe("FOR JOHANNA: Westerfeld, HOLLENBECK-Marek".repeat(2).replace(/\s/g, ""));
  });
  it("takes nothing for a text the page does not hold, and counts it", () => {
    const runs = [{ text: "Jones", rect: over(0, 5) }, { text: "Marek", rect: over(FIRST, FIRST + 5) }];
    expect(withoutRuns(before, runs)).toEqual({ kept: "FORJOHANNA:Westerfeld,HOLLENBECK-Marek", unmatched: 1 });
  });
});

describe("telling a result's text from the expected one", () => {
  const expected = "FORJOHANNA:Westerfeld,HOLLENBECK-";
  const cases: [string, string, { change: string; text: string }[]][] = [
    // A correct result.
    [expected, expected, []],
    // One letter of the marked word left behind.
    [expected, "FORJOHANNA:kWesterfeld,HOLLENBECK-", [{ change: "left", text: "k" }]],
    // The comma after the mark went with it.
    [expected, "FORJOHANNA:WesterfeldHOLLENBECK-", [{ change: "lost", text: "," }]],
    // Both at once, in text order; a run of letters is one difference.
    [expected, "FORJOHANNA:Westerfeld,HOLENBECK-Mar", [{ change: "lost", text: "L" }, { change: "left", text: "Mar" }]],
    ["", "abc", [{ change: "left", text: "abc" }]],
    ["abc", "", [{ change: "lost", text: "abc" }]],
  ];
  it.each(cases)("%s against %s", (want, got, differences) => {
    expect(textDifferences(want, got)).toEqual(differences);
  });

  it("still names the differences of texts that share little", () => {
    const want = "x".repeat(3000);
    const got = "y".repeat(3000);
    expect(textDifferences(want, got)).toEqual([
      { change: "left", text: got },
      { change: "lost", text: want },
    ]);
    const scattered = textDifferences("abcdefghij".repeat(50), "abcdefgxhij".repeat(50));
    expect(scattered).toHaveLength(50);
    expect(scattered.every((d) => d.change === "left" && d.text === "x")).toBe(true);
  });
});

describe("reason codes in the result", () => {
  // After apply: "Privacy" drawn in the box over characters 4..12 of the line, "name" beside it.
  const after = line("Mr. Privacy name Privacy");
  const cases: [string, PdfRect, string][] = [
    ["the code in its box goes", over(4, 12), "Mr.namePrivacy"],
    ["the same letters outside the box stay", over(30, 40), "Mr.PrivacynamePrivacy"],
  ];
  it.each(cases)("%s", (_name, rect, kept) => expect(withoutCodes(after, [{ code: "Privacy", rect }]).chars).toBe(kept));
});
