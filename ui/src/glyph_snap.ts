// Places a text mark on the engine's glyphs. The page's text layer gives a selection or a
// double-clicked word its text and a rectangle that is only roughly right (its fonts stand in for
// the PDF's); the engine's reading of the page gives the glyphs' true boxes. The text is looked up
// in the engine's text of the page, at the occurrence the rough rectangle points at, and the mark
// is drawn from that occurrence's glyph boxes, so it takes exactly those glyphs and no neighbour.
import type { GlyphRow, PageGlyphs } from "./engine_glyphs";
import type { TextMarkData } from "./marks";
import { unionRect, overlapArea, type PdfRect } from "./view_utils";

/** Drawn around the glyph boxes: small enough that no neighbour comes near half under a mark. */
export const SNAP_MARGIN = 0.25;

/** Sides closer to the axes than this share of their length count as axis-aligned. */
const SQUARE = 0.01;

/** One rectangle of a snapped text and the characters of the text it covers (trimmed). */
export interface SnappedRect extends PdfRect {
  text: string;
}

export interface Snapped {
  /** The text as it was asked for. */
  text: string;
  /** One rectangle per line, or per glyph where glyphs are rotated or skewed. */
  rects: SnappedRect[];
}

const LIGATURES: Record<string, string> = {
  "\ufb00": "ff",
  "\ufb01": "fi",
  "\ufb02": "fl",
  "\ufb03": "ffi",
  "\ufb04": "ffl",
  "\ufb05": "st",
  "\ufb06": "st",
};

/** A text with white space left out and ligatures spelled out, and for each of its code units the
 * offset of the code unit of the original it came from. */
export interface Comparable {
  chars: string;
  source: number[];
}

export function comparable(text: string): Comparable {
  let chars = "";
  const source: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const unit = text[i];
    if (/\s/u.test(unit)) continue;
    const spelled = LIGATURES[unit] ?? unit;
    chars += spelled;
    for (let k = 0; k < spelled.length; k++) source.push(i);
  }
  return { chars, source };
}

/** The bounds of a glyph's four corners. */
export function quadBounds(row: GlyphRow): PdfRect {
  const xs = [row[2], row[4], row[6], row[8]];
  const ys = [row[3], row[5], row[7], row[9]];
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

/** Whether the glyph's sides run along the axes (upright, or turned by a quarter). */
export function squareToAxes(row: GlyphRow): boolean {
  const alongX = row[4] - row[2];
  const alongY = row[5] - row[3];
  const upX = row[8] - row[2];
  const upY = row[9] - row[3];
  const flat = (small: number, large: number) => Math.abs(small) <= SQUARE * Math.abs(large) + 1e-6;
  return (flat(alongY, alongX) && flat(upX, upY)) || (flat(alongX, alongY) && flat(upY, upX));
}

/** Whether the glyph runs up or down the page rather than across it. */
function runsUpright(row: GlyphRow): boolean {
  return Math.abs(row[5] - row[3]) > Math.abs(row[4] - row[2]);
}

/** The overlap of two spans as a share of the shorter one. */
function spanShare(a0: number, a1: number, b0: number, b1: number): number {
  const shorter = Math.min(a1 - a0, b1 - b0);
  const common = Math.min(a1, b1) - Math.max(a0, b0);
  if (shorter <= 0) return common >= 0 ? 1 : 0;
  return Math.max(0, common) / shorter;
}

function grow(rect: PdfRect, by: number): PdfRect {
  return { x: rect.x - by, y: rect.y - by, width: rect.width + 2 * by, height: rect.height + 2 * by };
}

/** A page prepared for look-ups: its comparable text and which glyphs hold each code unit. */
interface Prepared {
  text: Comparable;
  /** Per code unit of the page's text: the glyphs whose characters include it. */
  holders: number[][];
  /** Per code unit: glyphs without characters that sit just before it. */
  empty: number[][];
  bounds: PdfRect[];
  /** The occurrences of each text looked up so far ("Mark all" looks up one text many times). */
  found: Map<string, Candidate[]>;
}

const prepared = new WeakMap<PageGlyphs, Prepared>();

function prepare(page: PageGlyphs): Prepared {
  const known = prepared.get(page);
  if (known) return known;
  const holders: number[][] = Array.from({ length: page.text.length }, () => []);
  const empty: number[][] = Array.from({ length: page.text.length + 1 }, () => []);
  page.glyphs.forEach((row, index) => {
    const [start, end] = row;
    if (start === end) empty[start]?.push(index);
    for (let i = start; i < end && i < holders.length; i++) holders[i].push(index);
  });
  const made = { text: comparable(page.text), holders, empty, bounds: page.glyphs.map(quadBounds), found: new Map() };
  prepared.set(page, made);
  return made;
}

/** The glyphs of the page's characters [from, to), in content order. */
function glyphsOf(page: Prepared, from: number, to: number): number[] {
  const found = new Set<number>();
  for (let i = from; i < to; i++) {
    // A glyph without characters counts when it lies inside the run, not at its ends.
    if (i > from) for (const index of page.empty[i]) found.add(index);
    for (const index of page.holders[i]) found.add(index);
  }
  return [...found].sort((a, b) => a - b);
}

/** Where in the page's text each occurrence of `wanted` lies, as comparable offsets. */
function occurrences(haystack: string, wanted: string): number[] {
  const found: number[] = [];
  for (let at = haystack.indexOf(wanted); at >= 0; at = haystack.indexOf(wanted, at + 1)) found.push(at);
  return found;
}

interface Candidate {
  at: number;
  glyphs: number[];
  bounds: PdfRect;
}

/**
 * The occurrence on the rough rectangles' line that overlaps them most; else the nearest one,
 * one on their line before any other.
 */
function choose(page: Prepared, candidates: readonly Candidate[], near: readonly PdfRect[]): Candidate | null {
  if (near.length === 0) return candidates[0] ?? null;
  const onLine = (candidate: Candidate, rect: PdfRect) =>
    spanShare(candidate.bounds.y, candidate.bounds.y + candidate.bounds.height, rect.y, rect.y + rect.height) >= 0.5;
  let best: Candidate | null = null;
  let bestOverlap = 0;
  for (const candidate of candidates) {
    let overlap = 0;
    for (const rect of near) {
      if (!onLine(candidate, rect) || overlapArea(candidate.bounds, rect) === 0) continue;
      for (const index of candidate.glyphs) overlap += overlapArea(page.bounds[index], rect);
    }
    if (overlap > bestOverlap) {
      best = candidate;
      bestOverlap = overlap;
    }
  }
  if (best) return best;
  const target = near.reduce(unionRect);
  const cx = target.x + target.width / 2;
  const cy = target.y + target.height / 2;
  let bestRank = [Infinity, Infinity];
  for (const candidate of candidates) {
    const { bounds } = candidate;
    const rank = [
      near.some((rect) => onLine(candidate, rect)) ? 0 : 1,
      Math.hypot(bounds.x + bounds.width / 2 - cx, bounds.y + bounds.height / 2 - cy),
    ];
    if (rank[0] < bestRank[0] || (rank[0] === bestRank[0] && rank[1] < bestRank[1])) {
      best = candidate;
      bestRank = rank;
    }
  }
  return best;
}

/** Splits an occurrence's glyphs where its text breaks a line or the glyphs leave the line. */
function lines(page: PageGlyphs, prep: Prepared, glyphs: readonly number[]): number[][] {
  const result: number[][] = [];
  let current: number[] = [];
  let lineBounds: PdfRect | null = null;
  let previousEnd = -1;
  for (const index of glyphs) {
    const row = page.glyphs[index];
    const bounds = prep.bounds[index];
    let breaks = false;
    if (current.length > 0 && lineBounds) {
      if (previousEnd >= 0 && page.text.slice(previousEnd, row[0]).includes("\n")) breaks = true;
      const upright = runsUpright(page.glyphs[current[0]]);
      const share = upright
        ? spanShare(lineBounds.x, lineBounds.x + lineBounds.width, bounds.x, bounds.x + bounds.width)
        : spanShare(lineBounds.y, lineBounds.y + lineBounds.height, bounds.y, bounds.y + bounds.height);
      if (share < 0.5) breaks = true;
    }
    if (breaks) {
      result.push(current);
      current = [];
      lineBounds = null;
    }
    current.push(index);
    lineBounds = lineBounds ? unionRect(lineBounds, bounds) : bounds;
    previousEnd = Math.max(previousEnd, row[1]);
  }
  if (current.length > 0) result.push(current);
  return result;
}

/**
 * Finds `text` on the page near the rough rectangles `near` and gives the rectangles that cover
 * exactly its glyphs, each with its share of `text`; null when the page's text does not hold it.
 */
export function snapText(page: PageGlyphs, text: string, near: readonly PdfRect[]): Snapped | null {
  const wanted = comparable(text);
  if (!wanted.chars) return null;
  const prep = prepare(page);
  const length = wanted.chars.length;
  let candidates = prep.found.get(wanted.chars);
  if (!candidates) {
    candidates = [];
    for (const at of occurrences(prep.text.chars, wanted.chars)) {
      const from = prep.text.source[at];
      const to = prep.text.source[at + length - 1] + 1;
      const glyphs = glyphsOf(prep, from, to);
      if (glyphs.length === 0) continue;
      candidates.push({ at, glyphs, bounds: glyphs.map((index) => prep.bounds[index]).reduce(unionRect) });
    }
    prep.found.set(wanted.chars, candidates);
  }
  const chosen = choose(prep, candidates, near);
  if (!chosen) return null;

  // Which glyph holds each character of the occurrence, to give every rectangle its text.
  const ownerOf = new Map<number, number>();
  const groups = lines(page, prep, chosen.glyphs);
  const pieces: { glyphs: number[] }[] = [];
  for (const line of groups) {
    if (line.every((index) => squareToAxes(page.glyphs[index]))) pieces.push({ glyphs: line });
    else for (const index of line) pieces.push({ glyphs: [index] });
  }
  pieces.forEach((piece, number) => {
    for (const index of piece.glyphs) ownerOf.set(index, number);
  });
  const spans = pieces.map(() => ({ from: Infinity, to: -Infinity }));
  let owner = 0;
  for (let k = 0; k < length; k++) {
    const offset = prep.text.source[chosen.at + k];
    const holder = prep.holders[offset]?.find((index) => ownerOf.has(index));
    if (holder !== undefined) owner = ownerOf.get(holder) ?? owner;
    const source = wanted.source[k];
    spans[owner].from = Math.min(spans[owner].from, source);
    spans[owner].to = Math.max(spans[owner].to, source + 1);
  }
  const rects = pieces.map((piece, number) => {
    const bounds = grow(piece.glyphs.map((index) => prep.bounds[index]).reduce(unionRect), SNAP_MARGIN);
    const { from, to } = spans[number];
    return { ...bounds, text: from < to ? text.slice(from, to).trim() : "" };
  });
  return { text, rects };
}

/**
 * Text marks placed on the engine's glyphs of their page: each mark with a text becomes the marks
 * of its occurrence nearest to where it lies (same group); a mark without text (a select-all line)
 * or whose text the engine's page does not hold stays as it is, and the engine settles it.
 */
export function snapMarks(page: PageGlyphs, marks: readonly TextMarkData[]): TextMarkData[] {
  return marks.flatMap((mark) => {
    const snapped = mark.page === page.page && mark.textToBlank ? snapText(page, mark.textToBlank, [mark]) : null;
    if (!snapped) return [mark];
    const phrase = snapped.rects.length > 1 ? (mark.phrase ?? mark.textToBlank.split(/\s+/u).join(" ")) : mark.phrase;
    return snapped.rects.map(({ text, x, y, width, height }) => ({
      ...mark,
      textToBlank: text,
      x,
      y,
      width,
      height,
      ...(phrase ? { phrase } : {}),
    }));
  });
}
