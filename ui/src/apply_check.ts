// Apply, then the check: the marks are applied, and the reloaded result is read again with
// pdf.js's own text extraction, independently of the back end. The text each mark covers is read
// from the document before it is replaced, and so is the text of the pages whose marks all carry
// their text, by pdf.js and by the engine (which takes the marked runs out of its own reading), to be
// compared with the same pages' text afterwards.
import type { ApplyFlow, ApplyOutcome } from "./apply";
import { errorText } from "./bridge";
import type { CheckPanel } from "./check_panel";
import { appliedMarks, codeRuns, documentPlaces, drawnCodes, engineKeptText, markedRuns, pageTexts, pagesItems, type KeptPage } from "./check_sources";
import { markedText, type MarksList } from "./marks";
import { checkResult, type AppliedMark, type CheckItem, type CheckResult } from "./result_check";
import type { MarkedRun } from "./text_compare";
import type { PdfViewer } from "./viewer";

export interface ApplyCheckParts {
  viewer: Pick<PdfViewer, "document" | "fileArgs">;
  marks: MarksList;
  flow: ApplyFlow;
  panel: CheckPanel;
  invoke<T = unknown>(name: string, args: Record<string, unknown>): Promise<T>;
}

/** The engine's texts of the open file's marked pages, or none when it cannot read them. */
async function engineTexts(parts: ApplyCheckParts, runs: ReadonlyMap<number, readonly MarkedRun[]>): Promise<Map<number, KeptPage>> {
  const file = parts.viewer.fileArgs();
  if (!file) return new Map();
  try {
    return await engineKeptText(parts.invoke, file, runs);
  } catch (error) {
    console.warn("[check] the engine could not read the marked pages:", errorText(error));
    return new Map();
  }
}

/** The apply's outcome, and the check's result when the apply was done and the check ran to its end. */
export async function applyAndCheck(parts: ApplyCheckParts): Promise<{ outcome: ApplyOutcome; check: CheckResult | null }> {
  const { viewer, marks, flow, panel } = parts;
  const before = viewer.document;
  if (!before || marks.isEmpty || flow.running) return { outcome: await flow.run(), check: null };
  let applied: AppliedMark[];
  try {
    applied = await appliedMarks(before, marks.all);
  } catch (error) {
    console.warn("[check] could not read the marked text:", errorText(error));
    applied = marks.all.map((mark) => ({ ...mark, text: markedText(mark) }));
  }
  // What lay under drawn areas and select-all lines was marked too, for the hidden places.
  const areaTexts = applied.filter((_, i) => !markedText(marks.all[i])).map((mark) => mark.text);
  const runs = markedRuns(marks.all);
  const codes = drawnCodes(marks.all);
  let itemsBefore = new Map<number, CheckItem[]>();
  try {
    itemsBefore = await pagesItems(before, runs.keys());
  } catch (error) {
    console.warn("[check] could not read the marked pages' text:", errorText(error));
  }
  const engineBefore = await engineTexts(parts, runs);
  const outcome = await flow.run(areaTexts);
  const output = viewer.document;
  if (outcome !== "done" || !output || output === before) return { outcome, check: null };
  panel.checking();
  try {
    const started = performance.now();
    const pages = await pagesItems(output, new Set(applied.map((mark) => mark.page)));
    const places = await documentPlaces(output);
    // The output's whole text, less the reason codes drawn in the boxes.
    const engineAfter = await engineTexts(parts, codeRuns(runs.keys(), codes));
    if (viewer.document !== output) return { outcome, check: null };
    const texts = pageTexts(runs, { before: itemsBefore, after: pages }, { before: engineBefore, after: engineAfter }, codes);
    const check = checkResult(applied, pages, places, texts);
    console.log("[check]", check.findings.length, "findings in", Math.round(performance.now() - started), "ms");
    panel.show(check);
    return { outcome, check };
  } catch (error) {
    panel.failed(errorText(error));
    return { outcome, check: null };
  }
}
