import { describe, expect, it } from "vitest";
import { DrawTool } from "./draw_tool";
import { MarksList, type MarkData } from "./marks";
import { PageCoords } from "./page_coords";

const area = (page: number, x: number): MarkData => ({ kind: "area", page, x, y: 0, width: 100, height: 100 });

/** A draw tool over a page whose user space, canvas and client pixels coincide; no DOM needed. */
function setup() {
  const marks = new MarksList();
  const canvas = { addEventListener: () => undefined, style: { cursor: "" } } as unknown as HTMLCanvasElement;
  const same = (x: number, y: number): [number, number] => [x, y];
  const viewer = { viewport: null, currentPage: 1, clientToPdf: same };
  const coords = new PageCoords({ clientToPdf: same, pdfToCanvas: same, canvasToPdf: same, pdfToClient: same }, {
    getBoundingClientRect: () => ({ left: 0, top: 0 }),
  } as HTMLElement);
  const tool = new DrawTool({ overlayCanvas: canvas, controls: [] }, viewer, marks, coords, {
    mode: () => "draw",
    repaint: () => undefined,
    addArea: (mark) => marks.add(mark),
    deleteArea: (id) => marks.remove([id]),
  });
  return { marks, tool };
}

describe("the hovered area", () => {
  it("stays the same mark when marks before it go, and is dropped when it goes", () => {
    const { marks, tool } = setup();
    const [first, second] = marks.add(area(1, 0), area(1, 200), area(1, 400));
    tool.hover({ x: 250, y: 50 });
    expect(tool.hoveredOn(1)).toBe(second);
    // Deleting an earlier mark (the panel, undo) moves the hovered one up the list; the circle
    // must stay on it, not pass to the mark that takes its old place.
    marks.remove([first.id]);
    expect(tool.hoveredOn(1)).toBe(second);
    marks.remove([second.id]);
    expect(tool.hoveredOn(1)).toBeNull();
    // Once dropped it stays dropped, even if a mark comes back at the same place.
    marks.add(area(1, 200));
    expect(tool.hoveredOn(1)).toBeNull();
  });
  it("is not shown on another page", () => {
    const { marks, tool } = setup();
    marks.add(area(1, 0));
    tool.hover({ x: 50, y: 50 });
    expect(tool.hoveredOn(2)).toBeNull();
    expect(tool.hoveredOn(1)).toBeNull();
  });
});
