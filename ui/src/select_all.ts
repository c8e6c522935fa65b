// Select-all: the back end reports one rough rectangle per text-showing operation; these are
// merged into lines so that a page gives one mark per line rather than one per operation.
import type { PdfRect } from "./view_utils";

interface Line {
  left: number;
  right: number;
  height: number;
  centre: number;
  lowest: number;
  highest: number;
}

/** Runs as the back end sends them, `[x, y, width, height]`; entries of another shape are dropped. */
export function validRuns(value: unknown): PdfRect[] {
  if (!Array.isArray(value)) return [];
  const runs: PdfRect[] = [];
  for (const entry of value) {
    if (!Array.isArray(entry) || entry.length < 4) continue;
    const [x, y, width, height] = entry as unknown[];
    // A value that is not finite crosses the bridge as null; such a run has no place on the page.
    if (![x, y, width, height].every((v) => typeof v === "number" && Number.isFinite(v))) continue;
    runs.push({ x: x as number, y: y as number, width: width as number, height: height as number });
  }
  return runs;
}

/**
 * Merges runs into lines, top of the page first. A run joins the line made last when its y
 * lies within half the mean run height of that line's centre; the centre then moves to the
 * mean of itself and the run's y (a running pairwise mean).
 */
export function mergeRunsIntoLines(runs: readonly PdfRect[]): PdfRect[] {
  if (runs.length === 0) return [];
  const tolerance = runs.reduce((sum, run) => sum + run.height, 0) / runs.length / 2;
  const sorted = [...runs].sort((a, b) => b.y - a.y || a.x - b.x);
  const lines: Line[] = [];
  for (const run of sorted) {
    const line = lines.at(-1);
    if (line && Math.abs(line.centre - run.y) <= tolerance) {
      line.left = Math.min(line.left, run.x);
      line.right = Math.max(line.right, run.x + run.width);
      line.height = Math.max(line.height, run.height);
      line.lowest = Math.min(line.lowest, run.y);
      line.highest = Math.max(line.highest, run.y);
      line.centre = (line.centre + run.y) / 2;
    } else {
      lines.push({
        left: run.x,
        right: run.x + run.width,
        height: run.height,
        centre: run.y,
        lowest: run.y,
        highest: run.y,
      });
    }
  }
  return lines.map((line) => ({
    x: line.left,
    y: line.lowest,
    width: line.right - line.left,
    height: line.highest - line.lowest + line.height,
  }));
}
