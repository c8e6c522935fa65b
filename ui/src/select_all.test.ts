import { describe, expect, it } from "vitest";
import { mergeRunsIntoLines, validRuns } from "./select_all";
import type { PdfRect } from "./view_utils";

const run = (x: number, y: number, width: number, height: number): PdfRect => ({ x, y, width, height });

describe("merging runs into lines", () => {
  const cases: { name: string; runs: PdfRect[]; lines: PdfRect[] }[] = [
    {
      name: "two runs 2 units apart with height 10 share a line (tolerance 5)",
      runs: [run(72, 700, 50, 10), run(130, 698, 40, 10)],
      lines: [run(72, 698, 98, 12)],
    },
    {
      name: "runs further apart than half the mean height make separate lines, top first",
      runs: [run(72, 600, 50, 10), run(72, 700, 50, 10)],
      lines: [run(72, 700, 50, 10), run(72, 600, 50, 10)],
    },
    {
      name: "a line spans from the leftmost x to the rightmost end and takes the tallest height",
      runs: [run(200, 500, 10, 8), run(100, 500, 20, 14)],
      lines: [run(100, 500, 110, 14)],
    },
    {
      // Centre: 700, then (700 + 697) / 2 = 698.5, then 694 is 4.5 away (tolerance 5): joins.
      // A mean over all members (697) would give the same answer here, so the next case tells them apart.
      name: "the centre moves by a running pairwise mean",
      runs: [run(0, 700, 10, 10), run(20, 697, 10, 10), run(40, 694, 10, 10)],
      lines: [run(0, 694, 50, 16)],
    },
    {
      // Centre 700 → 698 → 696; 691 is 5 from 696 and joins. With the mean of all members
      // (696.67) it would be 5.67 away and start a new line.
      name: "a drifting line keeps collecting runs that stay near its moving centre",
      runs: [run(0, 700, 10, 10), run(0, 696, 10, 10), run(0, 694, 10, 10), run(0, 691, 10, 10)],
      lines: [run(0, 691, 10, 19)],
    },
    {
      name: "equal y sorts by x; order of arrival does not matter",
      runs: [run(300, 400, 10, 10), run(100, 400, 10, 10), run(200, 400, 10, 10)],
      lines: [run(100, 400, 210, 10)],
    },
    { name: "no runs, no lines", runs: [], lines: [] },
  ];
  it.each(cases)("$name", ({ runs, lines }) => expect(mergeRunsIntoLines(runs)).toEqual(lines));
});

describe("runs from the back end", () => {
  it("takes four-number arrays and drops entries that are not finite or not lists", () => {
    expect(validRuns([[1, 2, 3, 4], [1, null, 3, 4], "x", [1, 2, 3], [5, 6, 7, 8, 9]])).toEqual([
      run(1, 2, 3, 4),
      run(5, 6, 7, 8),
    ]);
  });
  it("answers an empty list for anything but a list", () => {
    expect(validRuns(null)).toEqual([]);
    expect(validRuns({ x: 1 })).toEqual([]);
  });
});
