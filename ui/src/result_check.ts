// The check after apply: the redacted file is read again with pdf.js's own text extraction, an
// engine independent of the back end, and every applied mark is looked at once more. A character
// whose box lies half or more under a mark is a finding; so is a marked text that still appears
// outside the pages (bookmark titles, annotation contents, form field values, document
// information, attachment names). Geometry aside, each marked page's text after apply is
// compared with its text before apply less the marked runs, as pdf.js and as the engine read it
// (text_compare.ts). Pure logic over extracted items; the page gathers the items.
import { coveredShare } from "./glyph_boxes";
import { textDifferences } from "./text_compare";
import { unionRect, type PdfRect } from "./view_utils";

/** A mark as it was applied, with the text it covered (selected, or found under it before). */
export interface AppliedMark extends PdfRect {
  page: number;
  text: string;
  /** The reason code drawn in the mark's box: text the result shows there on purpose. */
  code?: string;
}

/** A text item of the result with the box of each of its characters (null where it has none). */
export interface CheckItem {
  str: string;
  boxes: readonly (PdfRect | null)[];
}

/** A text outside the pages: where it is ("Bookmark", "Author"...) and the text. */
export interface Place {
  where: string;
  text: string;
}

/** Who read a page's text: pdf.js, or the engine (get_kept_text). */
export type Reader = "pdf.js" | "engine";

/**
 * A marked page's text as one reader gives it, in the compared form: what it should read after
 * apply (its text before less the marked runs), how many marked runs that text did not hold, and
 * what it reads after apply.
 */
export interface PageTexts {
  page: number;
  reader: Reader;
  expected: string;
  unmatched: number;
  after: string;
}

export type Finding =
  | { kind: "page"; mark: number; page: number; text: string; rect: PdfRect }
  | { kind: "place"; where: string; text: string; marked: string }
  /** A marked character still in the page's text ("left"), or an unmarked one gone ("lost"). */
  | { kind: "text"; page: number; change: "left" | "lost"; text: string; reader: Reader };

export interface CheckResult {
  checked: number;
  /** Marks with readable text under them. */
  marksWithText: number;
  findings: Finding[];
}

/** A character counts as under a mark when half its box or more lies inside the mark. */
export const COVERED = 0.5;
/** Marked texts shorter than this are too common to look for outside the pages. */
export const MIN_PLACE_TEXT = 3;

/** The runs of visible characters of `items` that lie under `rect`, each with its box. */
export function textUnder(items: readonly CheckItem[], rect: PdfRect): { text: string; rect: PdfRect }[] {
  const runs: { text: string; rect: PdfRect }[] = [];
  for (const item of items) {
    let text = "";
    let box: PdfRect | null = null;
    let gap = "";
    const flush = () => {
      if (box && text.trim()) runs.push({ text: text.trim(), rect: box });
      text = "";
      box = null;
      gap = "";
    };
    for (let i = 0; i < item.str.length; i++) {
      const char = item.str[i];
      const charBox = item.boxes[i];
      const under = charBox !== null && charBox !== undefined && coveredShare(charBox, rect) >= COVERED;
      if (!under) {
        flush();
        continue;
      }
      if (/\s/.test(char)) {
        // Blanks inside a run are kept, at its ends dropped.
        if (text) gap += char;
        continue;
      }
      text += gap + char;
      gap = "";
      box = box ? unionRect(box, charBox) : charBox;
    }
    flush();
  }
  return runs;
}

function normalise(text: string): string {
  return text.toLowerCase().replace(/\s+/g, " ").trim();
}

/**
 * The differences between each page's text after apply and its text before apply less its marked
 * runs. A reader that does not hold every marked run before apply cannot tell what should have
 * gone, and its page is passed over; a difference both readers see is told once.
 */
export function textFindings(texts: readonly PageTexts[]): Finding[] {
  const findings: Finding[] = [];
  const seen = new Set<string>();
  for (const { page, reader, expected, unmatched, after } of texts) {
    if (unmatched > 0) continue;
    for (const { change, text } of textDifferences(expected, after)) {
      const key = `${page}\u0000${change}\u0000${text}`;
      if (seen.has(key)) continue;
      seen.add(key);
      findings.push({ kind: "text", page, change, text, reader });
    }
  }
  return findings;
}

/**
 * Checks the marks against the result: `pages` holds the result's text items of each page that
 * had marks; `places` the texts outside the pages; `texts` the marked pages' texts before and
 * after apply.
 */
export function checkResult(
  marks: readonly AppliedMark[],
  pages: ReadonlyMap<number, readonly CheckItem[]>,
  places: readonly Place[],
  texts: readonly PageTexts[] = [],
): CheckResult {
  const findings: Finding[] = textFindings(texts);
  const withText = new Set<number>();
  marks.forEach((mark, index) => {
    for (const run of textUnder(pages.get(mark.page) ?? [], mark)) {
      if (mark.code && normalise(run.text) === normalise(mark.code)) continue;
      findings.push({ kind: "page", mark: index, page: mark.page, text: run.text, rect: run.rect });
      withText.add(index);
    }
  });
  const marked = [...new Set(marks.map((mark) => normalise(mark.text)))].filter((t) => t.length >= MIN_PLACE_TEXT);
  const seen = new Set<string>();
  for (const place of places) {
    const text = normalise(place.text);
    if (!text) continue;
    for (const needle of marked) {
      const key = `${place.where}\u0000${place.text}\u0000${needle}`;
      if (text.includes(needle) && !seen.has(key)) {
        seen.add(key);
        findings.push({ kind: "place", where: place.where, text: place.text, marked: needle });
      }
    }
  }
  return { checked: marks.length, marksWithText: withText.size, findings };
}

const plural = (count: number, one: string, many: string) => (count === 1 ? one : many);

/** The panel's headline. */
export function checkSummary(result: CheckResult): string {
  const { checked, marksWithText, findings } = result;
  const places = findings.filter((finding) => finding.kind === "place").length;
  const textPages = (change: "left" | "lost") =>
    new Set(findings.flatMap((finding) => (finding.kind === "text" && finding.change === change ? [finding.page] : []))).size;
  const left = textPages("left");
  const lost = textPages("lost");
  if (marksWithText > 0) {
    return `${marksWithText} ${plural(marksWithText, "mark still has", "marks still have")} readable text under ${plural(marksWithText, "it", "them")}`;
  }
  if (left > 0) return `Marked text still in the text of ${left} ${plural(left, "page", "pages")}`;
  if (lost > 0) return `Text beside the marks went missing on ${lost} ${plural(lost, "page", "pages")}`;
  if (places > 0) return `Marked text still found in ${places} ${plural(places, "place", "places")} outside the pages`;
  return `Checked: no readable text under ${checked} ${plural(checked, "mark", "marks")}`;
}

/** One line of the findings list. */
export function findingLabel(finding: Finding): string {
  if (finding.kind === "page") return `Page ${finding.page}: \u201c${finding.text}\u201d`;
  if (finding.kind === "text") {
    const what = finding.change === "left" ? "marked, still in the text" : "not marked, gone";
    return `Page ${finding.page}: \u201c${finding.text}\u201d ${what} (read by ${finding.reader})`;
  }
  return `${finding.where}: \u201c${finding.text}\u201d`;
}
