// Where characters of a text item lie on the page, in PDF user space. pdf.js reports a text item
// as its string, its transform (origin, direction and font size) and its advance width; its text
// layer spreads the characters over that width in proportion to their widths in the item's CSS
// font. The same proportions are used here, so a box matches the characters as the text layer
// shows them, also on pages that are not on screen.
import type { PdfRect } from "./view_utils";

export interface TextItemGeometry {
  str: string;
  /** [a b c d e f]: direction and size of the font, and the origin on the baseline. */
  transform: readonly number[];
  /** Advance width along the text direction, in user space. */
  width: number;
  /** Written top to bottom: the item's box is used whole. */
  vertical?: boolean;
  /** Item height for vertical text, in user space. */
  height?: number;
}

/** Width of a text in the item's CSS font, in any unit (only ratios are used). */
export type Measure = (text: string) => number;

/** The share of the font height above the baseline, as the text layer takes it (pdf.js' default). */
export const DEFAULT_ASCENT = 0.8;

/**
 * The box of characters [start, end) of an item, or null for an empty range or an item without
 * size. `ascent` is the share of the font height above the baseline.
 */
export function glyphBox(
  item: TextItemGeometry,
  start: number,
  end: number,
  measure: Measure,
  ascent = DEFAULT_ASCENT,
): PdfRect | null {
  const [a, b, c, d, e, f] = item.transform;
  const length = Math.hypot(a, b);
  const size = Math.hypot(c, d);
  if (end <= start || !length || !size || !(item.width > 0)) return null;
  if (item.vertical) {
    const height = item.height ?? size;
    return { x: e, y: f - height, width: item.width, height };
  }
  const total = measure(item.str);
  const share = (index: number) =>
    total > 0 ? measure(item.str.slice(0, index)) / total : index / Math.max(1, item.str.length);
  const from = item.width * share(start);
  const to = item.width * share(end);
  // Along the text and up from the baseline.
  const ux = a / length;
  const uy = b / length;
  const nx = -uy;
  const ny = ux;
  const xs: number[] = [];
  const ys: number[] = [];
  for (const along of [from, to]) {
    for (const up of [-(1 - ascent) * size, ascent * size]) {
      xs.push(e + ux * along + nx * up);
      ys.push(f + uy * along + ny * up);
    }
  }
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

/** The share of `box`'s area that lies inside `cover`. */
export function coveredShare(box: PdfRect, cover: PdfRect): number {
  const area = box.width * box.height;
  if (!(area > 0)) return 0;
  const w = Math.min(box.x + box.width, cover.x + cover.width) - Math.max(box.x, cover.x);
  const h = Math.min(box.y + box.height, cover.y + cover.height) - Math.max(box.y, cover.y);
  return w > 0 && h > 0 ? (w * h) / area : 0;
}
