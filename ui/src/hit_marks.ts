// Find hits turned into marks: a hit marked before (same page, text and place) is not marked
// twice, so "Mark all" after a partial "Mark" adds only what is new.
import type { Mark, TextMarkData } from "./marks";

function key(mark: TextMarkData): string {
  return `${mark.page}|${mark.textToBlank}|${mark.x.toFixed(1)}|${mark.y.toFixed(1)}`;
}

/** The marks of `made` that no text mark of `existing` (nor an earlier one of `made`) already covers. */
export function newHitMarks(existing: readonly Mark[], made: readonly TextMarkData[]): TextMarkData[] {
  const known = new Set(existing.flatMap((mark) => (mark.kind === "text" ? [key(mark)] : [])));
  return made.filter((mark) => {
    const k = key(mark);
    if (known.has(k)) return false;
    known.add(k);
    return true;
  });
}
