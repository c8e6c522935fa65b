// The apply flow's plan, without DOM or back end: the default output path, the steps (one
// `redact_areas` call per page and kind of mark) and the file chain that links them.
import type { Mark } from "./marks";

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
}

export interface ApplyStep {
  /** 1-based page of the marks. */
  page: number;
  rects: RedactRect[];
  opacity: number;
}

/** A step with the files it reads and writes. */
export interface ChainStep extends ApplyStep {
  filePath: string;
  outputPath: string;
}

/**
 * The save dialog's proposal: a final ".pdf", with or without "_redacted" before it (any case),
 * becomes "_redacted.pdf", so applying to a redacted file does not double the suffix. Any
 * other path is proposed unchanged.
 */
export function defaultOutputPath(path: string): string {
  return path.replace(/(?:_redacted)?\.pdf$/i, "_redacted.pdf");
}

function toRect(mark: Mark): RedactRect {
  const rect: RedactRect = { x: mark.x, y: mark.y, width: mark.width, height: mark.height };
  if (mark.type === "text") rect.textToBlank = mark.textToBlank ?? "";
  return rect;
}

/**
 * Pages ascending; on each page first its drawn areas, then its text marks, each in list order.
 * Drawn areas go first so that their opaque boxes and image redaction see the page before the
 * text marks' translucent boxes are added.
 */
export function buildSteps(marks: readonly Mark[]): ApplyStep[] {
  const pages = new Map<number, { areas: RedactRect[]; texts: RedactRect[] }>();
  for (const mark of marks) {
    let entry = pages.get(mark.page);
    if (!entry) {
      entry = { areas: [], texts: [] };
      pages.set(mark.page, entry);
    }
    (mark.type === "text" ? entry.texts : entry.areas).push(toRect(mark));
  }
  const steps: ApplyStep[] = [];
  for (const page of [...pages.keys()].sort((a, b) => a - b)) {
    const { areas, texts } = pages.get(page)!;
    if (areas.length > 0) steps.push({ page, rects: areas, opacity: AREA_OPACITY });
    if (texts.length > 0) steps.push({ page, rects: texts, opacity: TEXT_OPACITY });
  }
  return steps;
}

/** The intermediate file of step `index`: the output path, ".tmp" and the step number. */
export function temporaryPath(outputPath: string, index: number): string {
  return `${outputPath}.tmp${index}`;
}

/**
 * Links the steps into a chain: the first reads the open file, each later one the file the step
 * before wrote; the last writes the output, every other step an intermediate file.
 */
export function chainSteps(steps: readonly ApplyStep[], inputPath: string, outputPath: string): ChainStep[] {
  return steps.map((step, index) => ({
    ...step,
    filePath: index === 0 ? inputPath : temporaryPath(outputPath, index - 1),
    outputPath: index === steps.length - 1 ? outputPath : temporaryPath(outputPath, index),
  }));
}

/**
 * The texts the user marked, for the removal of hidden information: each distinct selected
 * text once, in list order. Drawn areas and select-all marks carry no text.
 */
export function markedTexts(marks: readonly Mark[]): string[] {
  const texts = new Set<string>();
  for (const mark of marks) {
    const text = mark.type === "text" ? (mark.textToBlank ?? "").trim() : "";
    if (text !== "") texts.add(text);
  }
  return [...texts];
}

/** The intermediate files a chain writes, in step order. */
export function intermediateFiles(chain: readonly ChainStep[]): string[] {
  return chain.slice(0, -1).map((step) => step.outputPath);
}
