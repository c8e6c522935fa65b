// A page's text items as pdf.js extracts them, with what is needed to place their characters:
// the CSS font the text layer uses for the item and that font's share above the baseline.
import type { TextContent, TextItem } from "pdfjs-dist/types/src/display/api";
import { DEFAULT_ASCENT, type Measure, type TextItemGeometry } from "./glyph_boxes";

export interface PageItem extends TextItemGeometry {
  ascent: number;
  measure: Measure;
  /** The item ends its line. */
  hasEOL: boolean;
}

const MEASURE_SIZE = 100;
let context: CanvasRenderingContext2D | null | undefined;
/** The font last set on the context (reading `ctx.font` back is slow). */
let contextFont = "";
const measures = new Map<string, { measure: Measure; ascent: number }>();

function canvasContext(): CanvasRenderingContext2D | null {
  if (context === undefined) context = document.createElement("canvas").getContext("2d");
  return context;
}

/** A measuring function and the ascent share for a CSS font family; cached per family. */
function fontMetrics(family: string, styleAscent: number | undefined): { measure: Measure; ascent: number } {
  const known = measures.get(family);
  if (known) return known;
  const ctx = canvasContext();
  const font = `${MEASURE_SIZE}px ${family}`;
  const widths = new Map<string, number>();
  const measure: Measure = (text) => {
    if (!ctx) return text.length;
    let width = widths.get(text);
    if (width === undefined) {
      if (contextFont !== font) {
        ctx.font = font;
        contextFont = font;
      }
      width = ctx.measureText(text).width;
      if (widths.size < 20000) widths.set(text, width);
    }
    return width;
  };
  let ascent = styleAscent && styleAscent > 0 && styleAscent < 1 ? styleAscent : DEFAULT_ASCENT;
  if (ctx) {
    ctx.font = font;
    contextFont = font;
    const metrics = ctx.measureText("");
    const up = metrics.fontBoundingBoxAscent;
    const down = Math.abs(metrics.fontBoundingBoxDescent);
    if (up) ascent = up / (up + down);
  }
  const entry = { measure, ascent };
  measures.set(family, entry);
  return entry;
}

/** The items with a string, in content order (the text layer's order of text spans). */
export function pageItems(content: TextContent): PageItem[] {
  const items: PageItem[] = [];
  for (const raw of content.items) {
    if (!("str" in raw)) continue;
    const item = raw as TextItem;
    const style = content.styles[item.fontName];
    const family = style?.fontFamily || "sans-serif";
    const { measure, ascent } = fontMetrics(family, style?.ascent);
    items.push({
      str: item.str,
      transform: item.transform,
      width: item.width,
      height: item.height,
      vertical: style?.vertical ?? false,
      ascent,
      measure,
      hasEOL: item.hasEOL,
    });
  }
  return items;
}
