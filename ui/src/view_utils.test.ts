import { describe, expect, it } from "vitest";
import {
  clientToViewport,
  fileNameOf,
  fitScale,
  rectFromPoints,
  viewportToClient,
  wheelTurn,
  windowTitleFor,
  zoomLabel,
  zoomStep,
} from "./view_utils";

describe("file names and titles", () => {
  const cases: [string, string][] = [
    ["/home/ann/report.pdf", "report.pdf"],
    ["C:\\docs\\Report.PDF", "Report.PDF"],
    ["C:\\docs/mixed\\last.pdf", "last.pdf"], // both separators: the last one wins
    ["plain.pdf", "plain.pdf"],
    ["/folder/", ""],
  ];
  it.each(cases)("file name of %s", (path, name) => expect(fileNameOf(path)).toBe(name));

  it("window title puts an en dash between blanks", () => {
    expect(windowTitleFor("/tmp/report.pdf")).toBe("report.pdf \u2013 Orvane PDF Redactor");
  });
});

describe("zoom", () => {
  function steps(direction: 1 | -1, count: number): number {
    let factor = 1;
    for (let i = 0; i < count; i++) factor = zoomStep(factor, direction);
    return factor;
  }

  it("five steps in from fit give 1.25^5", () => expect(steps(1, 5)).toBeCloseTo(3.0517578125, 10));
  it("stops at 5 and stays there", () => {
    expect(steps(1, 8)).toBe(5);
    expect(zoomStep(5, 1)).toBe(5);
  });
  it("eight steps out clamp to 0.2 (1.25^-8 is 0.168)", () => {
    expect(steps(-1, 7)).toBeCloseTo(1 / 1.25 ** 7, 10);
    expect(steps(-1, 8)).toBe(0.2);
  });
  it("shows the effective scale rounded", () => {
    expect(zoomLabel(1, 1)).toBe("100%");
    expect(zoomLabel(0.8213, 1.25)).toBe("103%");
  });
});

describe("fit scale", () => {
  it("takes the tighter of the two axes after the margin", () => {
    // 1000 x 800 viewer, Letter page: height binds ((800 - 60) / 792).
    expect(fitScale(1000, 800, 612, 792)).toBeCloseTo(740 / 792, 10);
    // A landscape page in the same viewer: width binds.
    expect(fitScale(1000, 800, 1584, 612)).toBeCloseTo(940 / 1584, 10);
  });
  it("never goes to zero or below in a squeezed viewer", () => {
    expect(fitScale(40, 40, 612, 792)).toBeGreaterThan(0);
  });
});

describe("client and viewport points", () => {
  const box = { left: 100, top: 50, width: 600, height: 800 };
  it("subtracts the box corner at factor 1", () => {
    expect(clientToViewport(130, 90, box, 600, 800)).toEqual([30, 40]);
  });
  it("applies the shown-size factor per axis", () => {
    // The canvas is shown at half its viewport size: one client pixel is two viewport units.
    expect(clientToViewport(130, 90, { ...box, width: 300, height: 400 }, 600, 800)).toEqual([60, 80]);
  });
  it("round-trips", () => {
    const shown = { left: 7.5, top: 3.25, width: 512, height: 300 };
    const [x, y] = clientToViewport(200, 100, shown, 1024, 600);
    expect(viewportToClient(x, y, shown, 1024, 600)).toEqual([200, 100]);
  });
});

describe("rectangles from two points", () => {
  it("any corner order gives the lower-left corner and positive extent", () => {
    const expected = { x: 50, y: 700, width: 100, height: 42 };
    expect(rectFromPoints([50, 742], [150, 700])).toEqual(expected);
    expect(rectFromPoints([150, 700], [50, 742])).toEqual(expected);
    expect(rectFromPoints([150, 742], [50, 700])).toEqual(expected);
  });
});

describe("wheel paging", () => {
  const base = { scrollTop: 0, clientHeight: 500, scrollHeight: 500, page: 2, pageCount: 3 };
  const cases: [string, Parameters<typeof wheelTurn>[0], string][] = [
    ["down at the bottom turns forward", { ...base, deltaY: 40 }, "next"],
    ["up at the top turns back", { ...base, deltaY: -40 }, "previous"],
    ["down on the last page scrolls", { ...base, deltaY: 40, page: 3 }, "none"],
    ["up on the first page scrolls", { ...base, deltaY: -40, page: 1 }, "none"],
    ["down in the middle scrolls", { ...base, deltaY: 40, scrollHeight: 1500, scrollTop: 400 }, "none"],
    ["3 px short of the bottom counts as the bottom", { ...base, deltaY: 40, scrollHeight: 1003, scrollTop: 500 }, "next"],
    ["4 px short does not", { ...base, deltaY: 40, scrollHeight: 1004, scrollTop: 500 }, "none"],
    ["up 3 px below the top counts as the top", { ...base, deltaY: -40, scrollHeight: 1500, scrollTop: 3 }, "previous"],
    ["a zero delta does nothing", { ...base, deltaY: 0 }, "none"],
  ];
  it.each(cases)("%s", (_name, state, turn) => expect(wheelTurn(state)).toBe(turn));
});
