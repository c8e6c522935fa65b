// The text half of the check after apply, which no geometry can fool: a marked page's text after
// apply must be its text before apply with exactly the marked runs taken out. Texts are compared
// with white space left out and ligatures spelled out (readers differ in both); a letter of a
// marked run still there is "left", a character that went with the marks without being marked is
// "lost". Pure logic; the check gathers each reader's texts. The engine takes its runs out of its
// own reading by the same rule (get_kept_text), so only its texts cross the bridge.
import { comparable } from "./glyph_snap";
import type { CheckItem } from "./result_check";
import { unionRect, overlapArea, type PdfRect } from "./view_utils";

/** A page's text as one reader gives it, compared form, each character with its box (or null). */
export interface ReadText {
  chars: string;
  boxes: readonly (PdfRect | null)[];
}

/** A marked run: the text a mark took, and where the mark lies. */
export interface MarkedRun {
  text: string;
  rect: PdfRect;
  /** A text drawn in the box (a reason code): taken only where it lies wholly inside the rect,
   * and not missed where it is not there (the engine's reading only). */
  inside?: boolean;
}

export interface TextDifference {
  change: "left" | "lost";
  /** The characters in question, compared form. */
  text: string;
}

/** Differences looked for at most; past that the texts are told apart in one piece. */
const MAX_EDITS = 1000;

function fromSource(text: string, boxOf: (offset: number) => PdfRect | null): ReadText {
  const { chars, source } = comparable(text);
  return { chars, boxes: source.map(boxOf) };
}

/** pdf.js's reading of a page: its items one after the other. */
export function itemsText(items: readonly CheckItem[]): ReadText {
  const chars: string[] = [];
  const boxes: (PdfRect | null)[] = [];
  for (const item of items) {
    const read = fromSource(item.str, (offset) => item.boxes[offset] ?? null);
    chars.push(read.chars);
    boxes.push(...read.boxes);
  }
  return { chars: chars.join(""), boxes };
}

/** A reason code the result shows in a mark's box, on purpose. */
export interface DrawnCode {
  code: string;
  rect: PdfRect;
}

/**
 * The text without the reason codes drawn in the marks' boxes: for each code, its first
 * occurrence whose every character lies mostly inside the code's mark. A code's letters anywhere
 * else stay, so a code cannot hide text that was marked.
 */
export function withoutCodes(text: ReadText, codes: readonly DrawnCode[]): ReadText {
  let chars = text.chars;
  let boxes = [...text.boxes];
  for (const { code, rect } of codes) {
    const wanted = comparable(code).chars;
    if (!wanted) continue;
    const inside = (box: PdfRect | null) => !!box && overlapArea(box, rect) >= 0.5 * box.width * box.height;
    for (let at = chars.indexOf(wanted); at >= 0; at = chars.indexOf(wanted, at + 1)) {
      if (!boxes.slice(at, at + wanted.length).every(inside)) continue;
      chars = chars.slice(0, at) + chars.slice(at + wanted.length);
      boxes = [...boxes.slice(0, at), ...boxes.slice(at + wanted.length)];
      break;
    }
  }
  return { chars, boxes };
}

/** How much of a box must lie under a mark for text drawn there again to count as marked too. */
const SAME_PLACE = 0.5;

/**
 * The text with each run taken out once, at its occurrence nearest its mark (the one under the
 * mark most, else the closest), and how many runs the text does not hold. Further occurrences
 * that lie as much under the mark go too: text drawn twice in one place (a shadow, a fill and an
 * outline) is all under the mark. A run whose nearest occurrence a run before it took already
 * (the same place marked twice) takes nothing more.
 */
export function withoutRuns(text: ReadText, runs: readonly MarkedRun[]): { kept: string; unmatched: number } {
  const taken = new Array<boolean>(text.chars.length).fill(false);
  let unmatched = 0;
  for (const run of runs) {
    const wanted = comparable(run.text).chars;
    if (!wanted) continue;
    const found: { at: number; bounds: PdfRect }[] = [];
    for (let at = text.chars.indexOf(wanted); at >= 0; at = text.chars.indexOf(wanted, at + 1)) {
      let bounds: PdfRect | null = null;
      for (let k = at; k < at + wanted.length; k++) {
        const box = text.boxes[k];
        if (box) bounds = bounds ? unionRect(bounds, box) : box;
      }
      if (bounds) found.push({ at, bounds });
    }
    let best = -1;
    let bestOverlap = 0;
    let bestDistance = Infinity;
    for (const { at, bounds } of found) {
      const overlap = overlapArea(bounds, run.rect);
      const distance = Math.hypot(
        bounds.x + bounds.width / 2 - (run.rect.x + run.rect.width / 2),
        bounds.y + bounds.height / 2 - (run.rect.y + run.rect.height / 2),
      );
      if (overlap > bestOverlap || (bestOverlap === 0 && overlap === 0 && distance < bestDistance)) {
        best = at;
        bestOverlap = overlap;
        bestDistance = distance;
      }
    }
    if (best < 0) {
      unmatched++;
      continue;
    }
    const free = (at: number) => !taken.slice(at, at + wanted.length).some(Boolean);
    if (!free(best)) continue;
    for (const { at, bounds } of found) {
      const area = bounds.width * bounds.height;
      const under = at === best || (area > 0 && overlapArea(bounds, run.rect) >= SAME_PLACE * area);
      if (under && free(at)) taken.fill(true, at, at + wanted.length);
    }
  }
  let kept = "";
  for (let k = 0; k < text.chars.length; k++) if (!taken[k]) kept += text.chars[k];
  return { kept, unmatched };
}

/**
 * Where `actual` differs from `expected`: runs it has that `expected` has not ("left") and runs
 * of `expected` it lacks ("lost"), in text order, from a shortest edit script.
 */
export function textDifferences(expected: string, actual: string): TextDifference[] {
  if (expected === actual) return [];
  let head = 0;
  while (head < expected.length && head < actual.length && expected[head] === actual[head]) head++;
  let tail = 0;
  while (
    tail < expected.length - head &&
    tail < actual.length - head &&
    expected[expected.length - 1 - tail] === actual[actual.length - 1 - tail]
  ) {
    tail++;
  }
  const a = expected.slice(head, expected.length - tail);
  const b = actual.slice(head, actual.length - tail);
  const edits = shortestEdits(a, b);
  if (!edits) {
    return [
      ...(b ? [{ change: "left" as const, text: b }] : []),
      ...(a ? [{ change: "lost" as const, text: a }] : []),
    ];
  }
  const found: TextDifference[] = [];
  for (const edit of edits) {
    const last = found[found.length - 1];
    if (edit.adjacent && last && last.change === edit.change) last.text += edit.char;
    else found.push({ change: edit.change, text: edit.char });
  }
  return found;
}

interface Edit {
  change: "left" | "lost";
  char: string;
  /** Follows the edit before it with no common character between them. */
  adjacent: boolean;
}

/** A shortest edit script from `a` to `b` (O((N+M)D)); null past MAX_EDITS edits. */
function shortestEdits(a: string, b: string): Edit[] | null {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, MAX_EDITS);
  const offset = max + 1;
  let v = new Int32Array(2 * max + 3);
  // The furthest x of each diagonal k in [-d-1, d+1] before step d, at index k + d + 1.
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    const next = v.slice();
    for (let k = -d; k <= d; k += 2) {
      const down = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]);
      let x = down ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      next[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    v = next;
  }
  if (found < 0) return null;
  // Back from the end: each step of the trace is one edit.
  const edits: Edit[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const before = trace[d];
    const at = (diagonal: number) => before[diagonal + d + 1];
    const k = x - y;
    const down = k === -d || (k !== d && at(k - 1) < at(k + 1));
    const previousK = down ? k + 1 : k - 1;
    const previousX = at(previousK);
    const previousY = previousX - previousK;
    const snake = x - (down ? previousX : previousX + 1);
    x = previousX;
    y = previousY;
    edits.push(
      down
        ? { change: "left", char: b[y], adjacent: snake === 0 }
        : { change: "lost", char: a[x], adjacent: snake === 0 },
    );
  }
  edits.reverse();
  // `adjacent` was read from the end; as text runs forward it belongs to the edit after.
  for (let i = edits.length - 1; i > 0; i--) edits[i].adjacent = edits[i - 1].adjacent;
  if (edits.length > 0) edits[0].adjacent = false;
  return edits;
}
