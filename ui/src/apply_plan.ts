// The apply flow's plan, without DOM or back end: the default output path and the steps (one
// page entry of `redact_document` per page and kind of mark).
import { markedText, type MarkData } from "./marks";

/** Boxes over drawn areas are opaque; boxes over text marks let the page show through. */
export const AREA_OPACITY = 1;
export const TEXT_OPACITY = 127 / 255;

/** One rectangle as `redact_areas` takes it; `textToBlank` only on text marks. */
export interface RedactRect {
  x: number;
  y: number;
  width: number;
  height: number;
  textToBlank?: string;
  /** The reason code drawn in the box; only on marks that have one. */
  code?: string;
}

export interface ApplyStep {
  /** 1-based page of the marks. */
  page: number;
  rects: RedactRect[];
  opacity: number;
  /**
   * Sent only where the opacity alone would say otherwise: text marks under opaque boxes, which
   * still take only their text.
   */
  kind?: "text";
  /** "#RRGGBB"; absent: the engine's own grey (areas) and translucent black (text marks). */
  boxColor?: string;
}

/** How the boxes look, from the settings; the defaults send nothing new. */
export interface BoxStyle {
  boxColor: string | null;
  opaqueTextBoxes: boolean;
}

export const DEFAULT_BOX_STYLE: BoxStyle = { boxColor: null, opaqueTextBoxes: false };

/** One entry of `redact_document`'s `pages`: what one `redact_areas` call would take. */
export interface PageEntry {
  /** 0-based. */
  pageIndex: number;
  rects: RedactRect[];
  rectOpacity: number;
  kind?: "text";
  boxColor?: string;
}

/**
 * The save dialog's proposal: a final ".pdf", with or without "_redacted" before it (any case),
 * becomes "_redacted.pdf", so applying to a redacted file does not double the suffix. Any
 * other path is proposed unchanged.
 */
export function defaultOutputPath(path: string): string {
  return path.replace(/(?:_redacted)?\.pdf$/i, "_redacted.pdf");
}

function toRect(mark: MarkData): RedactRect {
  const rect: RedactRect = { x: mark.x, y: mark.y, width: mark.width, height: mark.height };
  if (mark.kind === "text") rect.textToBlank = mark.textToBlank;
  if (mark.code) rect.code = mark.code;
  return rect;
}

/**
 * Pages ascending; on each page first its drawn areas, then its text marks, each in list order.
 * Drawn areas go first so that their opaque boxes and image redaction see the page before the
 * text marks' translucent boxes are added.
 */
export function buildSteps(marks: readonly MarkData[], style: BoxStyle = DEFAULT_BOX_STYLE): ApplyStep[] {
  const pages = new Map<number, { areas: RedactRect[]; texts: RedactRect[] }>();
  for (const mark of marks) {
    let entry = pages.get(mark.page);
    if (!entry) {
      entry = { areas: [], texts: [] };
      pages.set(mark.page, entry);
    }
    (mark.kind === "text" ? entry.texts : entry.areas).push(toRect(mark));
  }
  const steps: ApplyStep[] = [];
  for (const page of [...pages.keys()].sort((a, b) => a - b)) {
    const { areas, texts } = pages.get(page)!;
    const colour = style.boxColor ? { boxColor: style.boxColor } : {};
    if (areas.length > 0) steps.push({ page, rects: areas, opacity: AREA_OPACITY, ...colour });
    if (texts.length > 0)
      steps.push(
        style.opaqueTextBoxes
          ? { page, rects: texts, opacity: AREA_OPACITY, kind: "text", ...colour }
          : { page, rects: texts, opacity: TEXT_OPACITY, ...colour },
      );
  }
  return steps;
}

/** The steps as `redact_document` takes them, in order. */
export function pageEntries(steps: readonly ApplyStep[]): PageEntry[] {
  return steps.map((step) => {
    const entry: PageEntry = { pageIndex: step.page - 1, rects: step.rects, rectOpacity: step.opacity };
    if (step.kind) entry.kind = step.kind;
    if (step.boxColor) entry.boxColor = step.boxColor;
    return entry;
  });
}

/** Text read from under a drawn area shorter than this is a fragment, not what the user marked. */
export const MIN_AREA_TEXT = 3;

/**
 * The texts the user marked, for the removal of hidden information: each distinct selected
 * text once, in list order, then the texts that lay under drawn areas and select-all lines
 * (`areaTexts`, read from the page before apply; blanks runs read as one space).
 */
export function markedTexts(marks: readonly MarkData[], areaTexts: readonly string[] = []): string[] {
  const texts = new Set<string>();
  for (const mark of marks) {
    const text = markedText(mark).trim();
    if (text !== "") texts.add(text);
  }
  for (const raw of areaTexts) {
    const text = raw.split(/\s+/u).join(" ").trim();
    if ([...text].length >= MIN_AREA_TEXT) texts.add(text);
  }
  return [...texts];
}
